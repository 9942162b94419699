#pragma once
// The taskbar button's progress, through the desktop's launcher-entry signal
// (com.canonical.Unity.LauncherEntry on the session bus), which docks and panels
// show on the program's button.

#include "engine/UiPort.h"

#include <QString>
#include <QVariantMap>

#include <memory>
#include <string_view>

// The properties of one Update signal: progress as a fraction of 1 and whether it
// shows. `total` 0 shows no progress.
QVariantMap launcherEntryProgress(uint64_t completed, uint64_t total);
QVariantMap launcherEntryState(TaskbarState state);

// The desktop entry the signal names: "application://<desktopId>.desktop", the id
// the windows carry as their class (desktopEntryId); the application name when empty.
QString launcherEntryUri(std::u16string_view desktopId);

// The taskbar of the desktop, or null when there is no session bus (then the
// update leaves the taskbar alone).
std::unique_ptr<TaskbarPort> createDesktopTaskbar(std::u16string_view desktopId);
