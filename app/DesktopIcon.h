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
// as its comment and the launcher's icon. An empty name writes nothing; so does a
// name that cannot be a file name (a path separator, a zero character, "." or
// ".."), a missing desktop folder, or a failed write, none of which is reported.
// When the icon cannot be set (no icon resource, the icon folder not writable),
// raises LauncherError "Assertion failure (Units\Misc, line 34)" and writes nothing.
void CreateDesktopIcon(std::u16string_view target, std::u16string_view name, std::u16string_view workingFolder,
    std::u16string_view description);

// The user's desktop folder: XDG_DESKTOP_DIR of user-dirs.dirs, else ~/Desktop;
// empty when there is no home folder.
std::filesystem::path desktopDirectory();
// Where the user's icons go: $XDG_DATA_HOME/icons, else ~/.local/share/icons.
std::filesystem::path userIconDirectory();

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
