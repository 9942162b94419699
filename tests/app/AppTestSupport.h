#pragma once
// What the window's tests share: the Qt application on the offscreen platform,
// a launcher file with its default resources and chosen settings as the resource
// source, and a recorder of the update threads the window starts.

#include "app/MainWnd.h"

#include "engine/Settings.h"
#include "platform/Resources.h"
#include "support/TempDir.h"
#include "support/TestHost.h"

#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

// A copy of the built launcher whose resources the test may change, used as the
// resource source while it lives.
class LauncherResources
{
public:
    LauncherResources();
    ~LauncherResources();

    const std::filesystem::path& file() const { return file_; }
    // Writes the settings resource.
    void setSettings(const Settings& settings);
    // Replaces (or, with nothing, removes) a string-table entry.
    void setString(uint32_t id, std::optional<std::u16string> text);
    void removeRcData(const platform::ResourceName& name);
    // Writes the changes and makes them the resources of the running program.
    void apply();

private:
    TempDir dir_;
    std::filesystem::path file_;
    platform::ResourceArchive archive_;
};

// Settings that make no shortcut and point at a closed loopback port.
Settings quietSettings();

// What the window handed to the update threads it started (none is started).
struct ThreadRecorder
{
    ThreadRecorder();
    ~ThreadRecorder();

    struct Start
    {
        DownloadSettings settings;
        TaskbarPort* const* taskbar;
        double* checkedUpTo;
    };
    std::vector<Start> starts;
    TMainForm::ThreadLauncher previous;
};

// Both windows, made as the entry point makes them, and destroyed foreground first.
class Windows
{
public:
    Windows();
    ~Windows();
    TMainForm& background() { return *MainForm; }
    TMainForm& foreground() { return *MainFormFG; }
};

// The pixel pictures of the built launcher, by resource name.
TPngImage storedPng(std::u16string_view resource);
TPngImage packImage(int32_t id);
