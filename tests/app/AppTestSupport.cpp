/*
 * Sets up what the window tests share. A global environment starts one QApplication on the
 * offscreen platform before any test runs. LauncherResources edits a copy of the launcher's
 * resources and serves it as the resource source. ThreadRecorder and Windows swap in a thread
 * launcher and create both windows for one test, then restore what was there.
 */
#include "AppTestSupport.h"

#include <gtest/gtest.h>

#include <QApplication>

namespace fs = std::filesystem;

namespace {

class QtEnvironment : public ::testing::Environment
{
public:
    void SetUp() override
    {
        // Only one QApplication may exist, so a repeated setup keeps the first one.
        if (QApplication::instance()) {
            return;
        }
        qputenv("QT_QPA_PLATFORM", "offscreen");
        // No session bus: the window's taskbar stays null unless a test gives it one.
        qunsetenv("DBUS_SESSION_BUS_ADDRESS");
        qunsetenv("XDG_RUNTIME_DIR");
        // Static because QApplication keeps referring to argc and argv for its whole life.
        static int argc = 1;
        static char name[] = "app_tests";
        static char* argv[] = {name, nullptr};
        new QApplication(argc, argv);
    }
};

[[maybe_unused]] ::testing::Environment* const qtEnvironment = ::testing::AddGlobalTestEnvironment(new QtEnvironment);

} // namespace

LauncherResources::LauncherResources() : file_(dir_ / "launcher")
{
    // Edits go only to this copy, never to the built program.
    fs::copy_file(LAUNCHER_PROGRAM, file_);
    archive_ = platform::ResourceArchive::read(file_);
    setSettings(quietSettings());
    apply();
}

LauncherResources::~LauncherResources()
{
    // Runs before dir_ is removed, so no later code reads resources from a deleted file.
    platform::Resources::setSource({});
}

void LauncherResources::setSettings(const Settings& settings)
{
    // Changes stay in memory until apply() writes them.
    archive_.put({platform::ResourceType::RcData, kSettingsResourceId, encodeSettings(settings)});
}

void LauncherResources::setString(uint32_t id, std::optional<std::u16string> text)
{
    if (!text) {
        archive_.remove(platform::ResourceType::String, id);
        return;
    }
    archive_.put({platform::ResourceType::String, id, platform::utf16ToLe(*text)});
}

void LauncherResources::removeRcData(const platform::ResourceName& name)
{
    archive_.remove(platform::ResourceType::RcData, name);
}

void LauncherResources::apply()
{
    archive_.writeTo(file_);
    platform::Resources::setSource(file_);
}

Settings quietSettings()
{
    Settings settings;
    settings.updateUrl = u"http://127.0.0.1:9/files/";
    settings.clientPath = u"system\\D2.odo";
    settings.shortcutName = u"Play Brindleway";
    settings.noShortcut = true;
    return settings;
}

ThreadRecorder::ThreadRecorder()
{
    previous = TMainForm::setThreadLauncher(
        [this](const DownloadSettings& settings, TaskbarPort* const* taskbar, double* checkedUpTo) {
            // Returns no thread, so the window's start is recorded and nothing runs.
            starts.push_back({settings, taskbar, checkedUpTo});
            return std::unique_ptr<TDownloaderThread>();
        });
}

ThreadRecorder::~ThreadRecorder()
{
    TMainForm::setThreadLauncher(previous);
}

Windows::Windows()
{
    new TMainForm(MainForm);
    new TMainForm(MainFormFG, MainForm);
}

Windows::~Windows()
{
    // The foreground window goes first, then the background window it was created with.
    delete MainFormFG;
    delete MainForm;
    dragArea = false;
}

TPngImage storedPng(std::u16string_view resource)
{
    const auto bytes = platform::Resources::rcdata(resource);
    if (!bytes) {
        throw std::runtime_error("no stored picture");
    }
    TPngImage png;
    png.LoadFromStream(*bytes);
    return png;
}

TPngImage packImage(int32_t id)
{
    // A missing or damaged pack ends the whole test run, not just one test.
    TPngPack pack(1u);
    TPngImage png;
    pack.GetImage(id, png);
    return png;
}
