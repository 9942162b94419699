#pragma once
// The desktop shortcut of the launcher: a freedesktop desktop entry in the user's
// desktop folder, with the launcher's icon installed in the user's icon folder.
// Qt-free.

#include <filesystem>
#include <string>
#include <string_view>

// The RCDATA resource that holds the launcher's icon (PNG).
inline constexpr std::u16string_view kIconResource = u"MAINICON";

// Writes the shortcut `name` + ".desktop" into the desktop folder, replacing an
// earlier one: it starts `target` (quoted) in `workingFolder`, with `description`
// as its comment and the launcher's icon, and names the windows' class `name`.
// The same entry goes into the user's applications folder (created when missing),
// where menus and docks find it. An empty name writes nothing; so does a name that
// cannot be a file name (a path separator, a zero character, "." or ".."). A
// missing desktop folder (not created) or a failed write leaves out that file,
// which is not reported.
// When the icon cannot be set (no icon resource, the icon folder not writable),
// raises LauncherError "Assertion failure (Units\Misc, line 34)" and writes nothing.
void CreateDesktopIcon(std::u16string_view target, std::u16string_view name, std::u16string_view workingFolder,
    std::u16string_view description);

// The one name of the launcher on the desktop: the file name (without ".desktop")
// of its entries, their StartupWMClass, the windows' class, the desktop file name
// Qt reports and the taskbar signal's entry. The shortcut name when it can be a
// file name, else the executable's file name.
std::u16string desktopEntryId(std::u16string_view shortcutName);

// The user's desktop folder: XDG_DESKTOP_DIR of user-dirs.dirs, else ~/Desktop;
// empty when there is no home folder.
std::filesystem::path desktopDirectory();
// Where the user's icons go: $XDG_DATA_HOME/icons, else ~/.local/share/icons.
std::filesystem::path userIconDirectory();
// Where the user's application entries go (menus and docks read them):
// $XDG_DATA_HOME/applications, else ~/.local/share/applications.
std::filesystem::path userApplicationsDirectory();

// The XDG_DESKTOP_DIR value of a user-dirs.dirs text, with $HOME replaced by
// `home`; empty when the text sets none or sets one that is not "$HOME/..." or
// absolute.
std::filesystem::path desktopDirFromUserDirs(std::string_view userDirs, const std::filesystem::path& home);

// The text of the desktop entry (UTF-8).
std::string desktopEntryText(std::u16string_view target, std::u16string_view name, std::u16string_view workingFolder,
    std::u16string_view description, const std::filesystem::path& icon);

// One argument of an Exec line, quoted as desktop entries want it (before the
// general escapes of string values).
std::string quoteExecArgument(std::string_view argument);
// A string value with the general escapes (\\, \n, \t, \r, a leading \s).
std::string escapeEntryValue(std::string_view value);
