// The desktop shortcut: the entry's text, where it goes, when it is written.

#include "app/DesktopIcon.h"

#include "AppTestSupport.h"

#include "engine/Error.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

namespace fs = std::filesystem;

namespace {

// A home folder of the test's own, with a desktop folder, for the environment.
class DesktopIconTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The three variables are saved as they were, an unset one as nullopt, so TearDown can
        // restore them. Every test in the process shares the environment.
        saved_ = {env("HOME"), env("XDG_CONFIG_HOME"), env("XDG_DATA_HOME")};
        setenv("HOME", home_.path().c_str(), 1);
        // With both XDG variables cleared, the code under test must fall back to folders under the
        // fake HOME.
        unsetenv("XDG_CONFIG_HOME");
        unsetenv("XDG_DATA_HOME");
        // The desktop folder is made here because, without it, only the menu entry is written (see
        // the later test).
        fs::create_directories(desktop());
    }

    void TearDown() override
    {
        restore("HOME", saved_[0]);
        restore("XDG_CONFIG_HOME", saved_[1]);
        restore("XDG_DATA_HOME", saved_[2]);
    }

    fs::path desktop() const { return home_ / "Desktop"; }
    fs::path entry(const std::string& name) const { return desktop() / (name + ".desktop"); }
    fs::path menuEntry(const std::string& name) const
    {
        return home_ / ".local/share/applications" / (name + ".desktop");
    }

    void create(std::u16string_view name, std::u16string_view target = u"/games/bw/launcher")
    {
        // Each shortcut uses the same working folder and comment, so only the name and target vary
        // between tests.
        CreateDesktopIcon(target, name, u"/games/bw/", u"Play Brindleway");
    }

    TempDir home_;
    LauncherResources resources_;

private:
    static std::optional<std::string> env(const char* name)
    {
        const char* v = std::getenv(name);
        return v ? std::optional<std::string>(v) : std::nullopt;
    }
    static void restore(const char* name, const std::optional<std::string>& value)
    {
        // Unsetting, rather than setting an empty value, restores a variable that was absent
        // before the test.
        if (value) {
            setenv(name, value->c_str(), 1);
        } else {
            unsetenv(name);
        }
    }
    std::array<std::optional<std::string>, 3> saved_;
};

TEST_F(DesktopIconTest, WritesTheEntryAndInstallsTheIcon)
{
    create(u"Play Brindleway");
    const fs::path icon = home_ / ".local/share/icons/Play Brindleway.png";
    // Exec holds the quoted launcher path and Path the given folder. Icon points at the PNG
    // installed under .local/share/icons, named after the shortcut.
    EXPECT_EQ(readFile(entry("Play Brindleway")),
        "[Desktop Entry]\n"
        "Type=Application\n"
        "Version=1.0\n"
        "Name=Play Brindleway\n"
        "Comment=Play Brindleway\n"
        "Exec=\"/games/bw/launcher\"\n"
        "Path=/games/bw/\n"
        "Icon="
            + icon.string()
            + "\n"
              "Terminal=false\n"
              "StartupWMClass=Play Brindleway\n");
    // The same entry where menus and docks look, named as the windows' class.
    EXPECT_EQ(readFile(menuEntry("Play Brindleway")), readFile(entry("Play Brindleway")));
    EXPECT_EQ(desktopEntryId(u"Play Brindleway"), u"Play Brindleway");
    const auto iconResource = platform::Resources::rcdata(kIconResource);
    ASSERT_TRUE(iconResource);
    // The installed icon file must hold exactly the bytes of the kIconResource rcdata.
    EXPECT_EQ(readFile(icon), std::string(iconResource->begin(), iconResource->end()));
    // The desktop copy must be executable; the menu copy checked further on must not be.
    EXPECT_NE(fs::status(entry("Play Brindleway")).permissions() & fs::perms::owner_exec, fs::perms::none);
}

TEST_F(DesktopIconTest, ReplacesAnEarlierEntry)
{
    create(u"Brindleway", u"/old/place/launcher");
    create(u"Brindleway", u"/new/place/launcher");
    const std::string text = readFile(entry("Brindleway"));
    EXPECT_NE(text.find("Exec=\"/new/place/launcher\"\n"), std::string::npos);
    EXPECT_EQ(text.find("/old/place"), std::string::npos);
    // A leftover .desktop.tmp beside the replaced entry would fail this check.
    EXPECT_FALSE(fs::exists(entry("Brindleway").string() + ".tmp"));
}

TEST_F(DesktopIconTest, WritesNothingForNamesThatAreNoFileNames)
{
    // Each name is empty, climbs out of the folder, holds a separator, or is "." or "..". None may
    // produce any file, nor even the icon or applications folders.
    for (std::u16string_view name : {u"", u"../escape", u"sub/dir", u"back\\slash", u".", u".."}) {
        create(name);
    }
    EXPECT_TRUE(fs::is_empty(desktop()));
    EXPECT_FALSE(fs::exists(home_ / "escape.desktop"));
    EXPECT_FALSE(fs::exists(home_ / ".local/share/icons"));
    EXPECT_FALSE(fs::exists(home_ / ".local/share/applications"));
}

TEST_F(DesktopIconTest, TheIdIsTheShortcutNameOrElseTheExecutablesName)
{
    const std::u16string executable = platform::Resources::executablePath().filename().u16string();
    // For names that cannot be file names, the id falls back to the executable's own file name.
    for (std::u16string_view name : {u"", u"../escape", u"sub/dir", u".."}) {
        EXPECT_EQ(desktopEntryId(name), executable);
    }
    EXPECT_EQ(desktopEntryId(u"Brindleway Online"), u"Brindleway Online");
}

TEST_F(DesktopIconTest, FollowsXdgDataHomeForTheMenuEntry)
{
    // Once XDG_DATA_HOME is set, both the menu entry and the icon go under it instead of
    // .local/share.
    setenv("XDG_DATA_HOME", (home_ / "data").c_str(), 1);
    create(u"Brindleway");
    EXPECT_TRUE(fs::exists(home_ / "data/applications/Brindleway.desktop"));
    EXPECT_TRUE(fs::exists(home_ / "data/icons/Brindleway.png"));
    EXPECT_EQ(fs::status(home_ / "data/applications/Brindleway.desktop").permissions() & fs::perms::owner_exec,
        fs::perms::none);
}

TEST_F(DesktopIconTest, WithoutADesktopFolderOnlyTheMenuEntryIsWritten)
{
    fs::remove(desktop());
    create(u"Brindleway");
    EXPECT_FALSE(fs::exists(desktop()));
    EXPECT_TRUE(fs::exists(menuEntry("Brindleway")));
}

TEST_F(DesktopIconTest, AMissingIconIsAnAssertionFailureAndWritesNothing)
{
    // Without the icon resource the call throws LauncherError. Since the desktop folder stays
    // empty and no menu entry appears, the icon must be found before any entry is written.
    resources_.removeRcData(std::u16string(kIconResource));
    resources_.apply();
    try {
        create(u"Brindleway");
        FAIL() << "no exception";
    } catch (const LauncherError& e) {
        EXPECT_STREQ(e.what(), "Assertion failure (Units\\Misc, line 34)");
    }
    EXPECT_TRUE(fs::is_empty(desktop()));
    EXPECT_FALSE(fs::exists(menuEntry("Brindleway")));
}

TEST_F(DesktopIconTest, FollowsTheUsersDesktopFolderSetting)
{
    fs::create_directories(home_ / ".config");
    fs::create_directories(home_ / "Schreibtisch");
    // The comment line is skipped and $HOME is expanded, so the entry lands in the named folder
    // and not in Desktop.
    home_.write(".config/user-dirs.dirs", "# comment\nXDG_DESKTOP_DIR=\"$HOME/Schreibtisch\"\n");
    create(u"Brindleway");
    EXPECT_TRUE(fs::exists(home_ / "Schreibtisch/Brindleway.desktop"));
    EXPECT_FALSE(fs::exists(entry("Brindleway")));
}

TEST(DesktopDirSetting, ReadsTheValueAsTheUserDirsToolWritesIt)
{
    struct Case
    {
        const char* what;
        const char* text;
        const char* expected;
    };
    // $HOME is replaced by the given home, escaped quotes are unescaped, and the last setting
    // wins. A relative value, an unquoted value or another key gives an empty path.
    const std::array cases = {
        Case{"under $HOME", "XDG_DESKTOP_DIR=\"$HOME/Desktop\"\n", "/home/u/Desktop"},
        Case{"absolute", "XDG_DESKTOP_DIR=\"/srv/desk\"\n", "/srv/desk"},
        Case{"escaped quote", "XDG_DESKTOP_DIR=\"$HOME/My \\\"Desk\\\"\"\n", "/home/u/My \"Desk\""},
        Case{"the last setting counts", "XDG_DESKTOP_DIR=\"/a\"\nXDG_DESKTOP_DIR=\"/b\"\n", "/b"},
        Case{"relative values are ignored", "XDG_DESKTOP_DIR=\"Desktop\"\n", ""},
        Case{"unquoted values are ignored", "XDG_DESKTOP_DIR=$HOME/Desktop\n", ""},
        Case{"other keys are not read", "XDG_DOWNLOAD_DIR=\"$HOME/Downloads\"\n", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(desktopDirFromUserDirs(c.text, "/home/u").string(), c.expected) << c.what;
    }
}

TEST(DesktopEntryText, QuotesAndEscapesWhatItWrites)
{
    struct Case
    {
        const char* what;
        const char* argument;
        const char* exec;
    };
    const std::array cases = {
        Case{"a plain path", "/g/launcher", "\"/g/launcher\""},
        Case{"spaces stay inside the quotes", "/my games/launcher", "\"/my games/launcher\""},
        // Quoting escapes with a backslash, which the value's own escapes then double.
        Case{"shell characters are escaped", "/g/$HOME`x`\"q\"", "\"/g/\\\\$HOME\\\\`x\\\\`\\\\\"q\\\\\"\""},
        Case{"a backslash becomes four", "/g/a\\b", "\"/g/a\\\\\\\\b\""},
        Case{"a percent sign is no field code", "/g/100%", "\"/g/100%%\""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(escapeEntryValue(quoteExecArgument(c.argument)), c.exec) << c.what;
    }
    // On its own, escapeEntryValue turns the leading space into \s, the newline into \n and the
    // tab into \t, and doubles the backslash.
    EXPECT_EQ(escapeEntryValue(" two\nlines\tand\\"), "\\stwo\\nlines\\tand\\\\");
}

} // namespace
