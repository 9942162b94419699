/*
 * Builds and writes the launcher's freedesktop shortcut. CreateDesktopIcon first installs the icon
 * PNG from the resources into the user icon folder, and if that fails it throws before any entry
 * is written. It then composes the entry text once and writes it to the applications folder and to
 * the desktop folder. Folder lookups read XDG environment variables and user-dirs.dirs and fall
 * back to the home folder. Every file goes through writeReplacing, so a reader sees either the old
 * file or the new one.
 */
#include "app/DesktopIcon.h"

#include "engine/Error.h"
#include "platform/Resources.h"
#include "platform/Text.h"

#include <cstdlib>
#include <fstream>
#include <optional>
#include <sstream>
#include <system_error>
#include <vector>

namespace fs = std::filesystem;

namespace {

// The source and line the shortcut's assertion names, as the launcher always has.
constexpr const char* kIconAssertion = "Assertion failure (Units\\Misc, line 34)";

std::optional<fs::path> environmentPath(const char* name)
{
    // An unset variable and one set to an empty string both count as absent, so callers fall back
    // to their defaults.
    const char* value = std::getenv(name);
    if (!value || !*value) {
        return std::nullopt;
    }
    return fs::path(value);
}

fs::path homeDirectory()
{
    // Without HOME the path is empty, and each caller checks for that before appending subfolders.
    return environmentPath("HOME").value_or(fs::path());
}

bool isFileName(std::u16string_view name)
{
    if (name == u"." || name == u"..") {
        return false;
    }
    // The explicit length 3 keeps the NUL character inside the set; a plain literal would end at
    // it.
    return name.find_first_of(std::u16string_view(u"/\\\0", 3)) == std::u16string_view::npos;
}

std::string readText(const fs::path& file)
{
    std::ifstream in(file, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Unquotes a user-dirs.dirs value: "..." with backslash escapes.
std::optional<std::string> unquote(std::string_view value)
{
    if (value.size() < 2 || value.front() != '"' || value.back() != '"') {
        return std::nullopt;
    }
    std::string out;
    for (size_t i = 1; i + 1 < value.size(); ++i) {
        if (value[i] == '\\' && i + 2 < value.size()) {
            ++i;
        }
        out += value[i];
    }
    return out;
}

// Writes `bytes` to `file` through a temporary name, so that a reader never sees a
// half-written file and an earlier file is replaced whole.
bool writeReplacing(const fs::path& file, std::string_view bytes, fs::perms perms)
{
    // The temporary sits beside the target, so the rename stays within one folder.
    fs::path temporary = file;
    temporary += ".tmp";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        if (!out.write(bytes.data(), static_cast<std::streamsize>(bytes.size())) || !out.flush()) {
            std::error_code ec;
            fs::remove(temporary, ec);
            return false;
        }
    }
    std::error_code ec;
    // Permissions are set on the temporary before the rename, so the final file never appears with
    // the default mode.
    fs::permissions(temporary, perms, ec);
    fs::rename(temporary, file, ec);
    if (ec) {
        fs::remove(temporary, ec);
        return false;
    }
    return true;
}

// Installs the launcher's icon from the resources under the shortcut's name.
fs::path installIcon(std::u16string_view name)
{
    const auto icon = platform::Resources::rcdata(kIconResource);
    const fs::path folder = userIconDirectory();
    // A missing resource, an uncreatable folder and a failed write all raise the same
    // LauncherError, and the caller has written nothing yet.
    if (!icon || icon->empty() || folder.empty()) {
        throw LauncherError(kIconAssertion);
    }
    std::error_code ec;
    fs::create_directories(folder, ec);
    // The icon file is named after the shortcut, so a second shortcut name installs a second copy.
    const fs::path file = folder / (platform::utf16ToUtf8(name) + ".png");
    const std::string_view bytes(reinterpret_cast<const char*>(icon->data()), icon->size());
    if (ec
        || !writeReplacing(file, bytes,
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read)) {
        throw LauncherError(kIconAssertion);
    }
    return file;
}

} // namespace

fs::path desktopDirFromUserDirs(std::string_view userDirs, const fs::path& home)
{
    fs::path found;
    std::istringstream lines{std::string(userDirs)};
    std::string line;
    // Every line is read: when several set XDG_DESKTOP_DIR the last usable one wins, while a later
    // unusable one leaves an earlier result in place.
    while (std::getline(lines, line)) {
        constexpr std::string_view key = "XDG_DESKTOP_DIR=";
        const auto start = line.find_first_not_of(" \t");
        if (start == std::string::npos || line.compare(start, key.size(), key) != 0) {
            continue;
        }
        std::string_view value(line);
        value.remove_prefix(start + key.size());
        while (!value.empty() && (value.back() == ' ' || value.back() == '\t' || value.back() == '\r')) {
            value.remove_suffix(1);
        }
        const auto text = unquote(value);
        if (!text) {
            continue;
        }
        // With home /home/u, "$HOME/Desk top" gives /home/u/Desk top, "$HOME" alone gives the home
        // folder with an empty last part, and a relative value is ignored.
        if (text->starts_with("$HOME/") || *text == "$HOME") {
            found = home / text->substr(std::min<size_t>(6, text->size()));
        } else if (text->starts_with('/')) {
            found = *text;
        }
    }
    return found;
}

fs::path desktopDirectory()
{
    const fs::path home = homeDirectory();
    // XDG_CONFIG_HOME wins; without it and without HOME no user-dirs.dirs is read, and the result
    // is empty.
    const fs::path config = environmentPath("XDG_CONFIG_HOME").value_or(home.empty() ? fs::path() : home / ".config");
    if (!config.empty()) {
        const fs::path userDirs = config / "user-dirs.dirs";
        std::error_code ec;
        if (fs::is_regular_file(userDirs, ec)) {
            fs::path desktop = desktopDirFromUserDirs(readText(userDirs), home);
            if (!desktop.empty()) {
                return desktop;
            }
        }
    }
    return home.empty() ? fs::path() : home / "Desktop";
}

namespace {

fs::path userDataDirectory()
{
    // XDG_DATA_HOME is used as given, even without HOME.
    if (auto data = environmentPath("XDG_DATA_HOME")) {
        return *data;
    }
    const fs::path home = homeDirectory();
    return home.empty() ? fs::path() : home / ".local" / "share";
}

} // namespace

fs::path userIconDirectory()
{
    const fs::path data = userDataDirectory();
    return data.empty() ? data : data / "icons";
}

fs::path userApplicationsDirectory()
{
    const fs::path data = userDataDirectory();
    return data.empty() ? data : data / "applications";
}

std::u16string desktopEntryId(std::u16string_view shortcutName)
{
    // This is the same test as CreateDesktopIcon's, so the StartupWMClass in an entry it writes is
    // always the shortcut name itself.
    if (!shortcutName.empty() && isFileName(shortcutName)) {
        return std::u16string(shortcutName);
    }
    return platform::Resources::executablePath().filename().u16string();
}

std::string quoteExecArgument(std::string_view argument)
{
    std::string quoted = "\"";
    for (char c : argument) {
        // For example, /opt/a$b/50% becomes "/opt/a\$b/50%%", and escapeEntryValue then turns that
        // backslash into two.
        if (c == '"' || c == '`' || c == '$' || c == '\\') {
            quoted += '\\';
        }
        quoted += c;
        if (c == '%') {
            quoted += '%'; // field codes start with %
        }
    }
    return quoted + '"';
}

std::string escapeEntryValue(std::string_view value)
{
    std::string escaped;
    for (size_t i = 0; i < value.size(); ++i) {
        const char c = value[i];
        switch (c) {
        case '\\': escaped += "\\\\"; break;
        case '\n': escaped += "\\n"; break;
        case '\t': escaped += "\\t"; break;
        case '\r': escaped += "\\r"; break;
        // Only a leading space becomes \s; inner spaces stay as they are.
        case ' ': escaped += i == 0 ? "\\s" : " "; break;
        default: escaped += c;
        }
    }
    return escaped;
}

std::string desktopEntryText(std::u16string_view target, std::u16string_view name, std::u16string_view workingFolder,
    std::u16string_view description, const fs::path& icon)
{
    using platform::utf16ToUtf8;
    std::string text = "[Desktop Entry]\n"
                       "Type=Application\n"
                       "Version=1.0\n";
    text += "Name=" + escapeEntryValue(utf16ToUtf8(name)) + "\n";
    text += "Comment=" + escapeEntryValue(utf16ToUtf8(description)) + "\n";
    text += "Exec=" + escapeEntryValue(quoteExecArgument(utf16ToUtf8(target))) + "\n";
    text += "Path=" + escapeEntryValue(utf16ToUtf8(workingFolder)) + "\n";
    text += "Icon=" + escapeEntryValue(icon.string()) + "\n";
    text += "Terminal=false\n";
    // StartupWMClass repeats desktopEntryId so that the desktop can match the running windows,
    // whose class carries the same id, to this entry.
    text += "StartupWMClass=" + escapeEntryValue(utf16ToUtf8(desktopEntryId(name))) + "\n";
    return text;
}

void CreateDesktopIcon(std::u16string_view target, std::u16string_view name, std::u16string_view workingFolder,
    std::u16string_view description)
{
    if (name.empty() || !isFileName(name)) {
        return;
    }
    const fs::path icon = installIcon(name);
    const std::string text = desktopEntryText(target, name, workingFolder, description, icon);
    const std::string fileName = platform::utf16ToUtf8(name) + ".desktop";
    std::error_code ec;
    const fs::path applications = userApplicationsDirectory();
    // The comma expression runs create_directories and then tests its error; an already existing
    // folder sets no error, so the entry is still written.
    if (!applications.empty() && (fs::create_directories(applications, ec), !ec)) {
        writeReplacing(applications / fileName, text,
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read);
    }
    // The desktop copy is written even when the applications copy failed; the two writes are
    // independent.
    const fs::path desktop = desktopDirectory();
    if (desktop.empty() || !fs::is_directory(desktop, ec)) {
        return; // the desktop folder is not created; the shortcut cannot be saved
    }
    // Desktops start only entries that are executable.
    writeReplacing(desktop / fileName, text,
        fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec | fs::perms::others_read
            | fs::perms::others_exec);
}
