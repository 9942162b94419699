// A program that updates itself as the launcher does: it runs one update against
// the address in url.txt of its working folder, and logs how the run ended to
// probe.log there. The self-update test starts an old build of it and waits for
// the new build, started by the hand-over script, to log its own run.

#include "engine/DownloaderThread.h"
#include "platform/Resources.h"
#include "platform/Text.h"

#include <array>
#include <fstream>
#include <iterator>
#include <string>

namespace {

class Label : public LabelPort
{
public:
    void SetCaption(std::u16string_view) override { }
    void SetVisible(bool) override { }
};

class Bar : public ProgressBarPort
{
public:
    int64_t Position() const override { return position; }
    void SetPosition(int64_t p) override { position = p; }
    int64_t Max() const override { return max; }
    void SetMax(int64_t m) override { max = m; }
    int64_t position = 0, max = 100;
};

class Button : public ButtonPort
{
public:
    void SetEnabled(bool) override { }
};

class Texts : public TextsPort
{
public:
    std::u16string Strings(int index) const override { return u"text " + platform::utf8ToUtf16(std::to_string(index)); }
};

} // namespace

int main()
{
    std::ifstream urlFile("url.txt");
    std::string url((std::istreambuf_iterator<char>(urlFile)), std::istreambuf_iterator<char>());
    while (!url.empty() && (url.back() == '\n' || url.back() == '\r'))
        url.pop_back();

    Label status, sizeLine, speedLine;
    Bar fileBar, totalBar;
    Button start, check;
    Texts texts;
    TaskbarPort* taskbar = nullptr;
    double checkedUpTo = 0.0;
    DownloadSettings settings(platform::utf8ToUtf16(url), u"system\\client", false, &status, &sizeLine, &speedLine, &fileBar,
        &totalBar, &start, &check, &texts, false, false);
    int tag = 0;
    UpdateOutcome::Result result = UpdateOutcome::Result::failed;
    {
        TDownloaderThread thread(false, settings, &taskbar, &checkedUpTo);
        thread.WaitFor();
        tag = status.Tag();
        result = thread.outcome.result;
    }
    std::ofstream log("probe.log", std::ios::app);
    const auto size = std::filesystem::file_size(platform::Resources::executablePath());
    if (result == UpdateOutcome::Result::selfUpdateHandedOver)
        log << "handed over, size " << size << "\n";
    else
        log << "run ended, tag " << tag << ", size " << size << "\n";
    return 0;
}
