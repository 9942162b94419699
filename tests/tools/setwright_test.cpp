/*
 * Exercises the setwright and restool command-line tools end to end on a copy of a probe program
 * that loads its settings the way the launcher does. Each test copies the probe into a fresh
 * temporary folder and has a tool rewrite resources inside that copy. It then runs the copy
 * itself, or the tool's show and list commands, and compares their printed output. The tests cover
 * settings being read back by the program, link addresses kept apart from the settings record, bad
 * addresses refused unless forced, and resources attached and extracted.
 */
#include "engine/Settings.h"
#include "platform/Resources.h"
#include "support/Run.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <cstring>

namespace fs = std::filesystem;

namespace {

// A copy of the probe program, which loads its settings like the launcher does.
fs::path copyProbe(const TempDir& dir)
{
    // Each test edits only this copy inside its own temporary folder, so the built probe stays
    // untouched from one test to the next.
    const auto target = dir / "launcher";
    fs::copy_file(SETTINGS_PROBE, target);
    return target;
}

} // namespace

TEST(Setwright, WrittenSettingsAreReadByTheProgramItself)
{
    TempDir dir;
    const auto launcher = copyProbe(dir);
    auto r = runProgram({SETWRIGHT, "write", launcher.string(), "--url", "http://127.0.0.1:8080/xml/", "--client",
        "system\\D2.odo", "--shortcut", "Play Brindleway", "--reserved-text", "kept"});
    ASSERT_EQ(r.exitCode, 0) << r.err;

    // data.dat goes under system because the client path was written as system\D2.odo, and the
    // stamp is read from that path's folder.
    fs::create_directories(dir / "system");
    const double stamp = 1234.5;
    // The file holds the raw eight bytes of a double in the machine's own byte order, so the probe
    // is expected to print 1234.5 back unchanged.
    std::string bytes(8, '\0');
    std::memcpy(bytes.data(), &stamp, 8);
    dir.write("system/data.dat", bytes);

    r = runProgram({launcher.string()});
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    // The probe prints one name=value line per setting in a fixed order; noShortcut and
    // reservedFlag are 0 because neither flag was passed.
    EXPECT_EQ(r.out,
        "reservedText=kept\nupdateUrl=http://127.0.0.1:8080/xml/\nshortcutName=Play Brindleway\nnoShortcut=0\n"
        "reservedFlag=0\nclientPath=system\\D2.odo\ncheckedUpTo=1234.5\n");

    // Writing again replaces the earlier settings; show prints them back.
    r = runProgram({SETWRIGHT, "write", launcher.string(), "--url", "https://updates.test/", "--no-shortcut",
        "--reserved-flag", "--client", "game"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    r = runProgram({SETWRIGHT, "show", launcher.string()});
    // Values not passed to the second write come back empty, such as the reserved text and the
    // shortcut name, so write replaces the whole record rather than merging into it.
    EXPECT_EQ(r.out,
        "reservedText: \nupdateUrl: https://updates.test/\nshortcutName: \nnoShortcut: true\nreservedFlag: true\n"
        "clientPath: game\nlinks: none set (the buttons open example placeholders)\n");
    r = runProgram({launcher.string()});
    EXPECT_NE(r.out.find("updateUrl=https://updates.test/\n"), std::string::npos) << r.out;
    // With client "game" the data.dat location moves to the launcher's own folder, where no file
    // exists, so the stamp falls back to 0.
    EXPECT_NE(r.out.find("checkedUpTo=0\n"), std::string::npos) << "data.dat now beside the launcher: absent";

    // The plain copies of values 2 to 6 sit in the string table.
    r = runProgram({RESTOOL, "list", launcher.string()});
    // The third field matches two bytes per character: the 21 characters of the address give 42,
    // and "game" gives 8.
    EXPECT_NE(r.out.find("string\t64833\t42\thttps://updates.test/\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("string\t64837\t8\tgame\n"), std::string::npos) << r.out;
}

TEST(Setwright, LinkAddressesAreAResourceOfTheirOwn)
{
    TempDir dir;
    const auto launcher = copyProbe(dir);
    ASSERT_EQ(runProgram({SETWRIGHT, "write", launcher.string(), "--url", "https://updates.test/"}).exitCode, 0);
    // Reads the settings record straight from the copy's resource archive, or an empty vector when
    // absent, so it can be compared byte for byte before and after the link edits.
    const auto settingsRecord = [&] {
        const auto archive = platform::ResourceArchive::read(launcher);
        const auto* entry = archive.find(platform::ResourceType::RcData, kSettingsResourceId);
        return entry ? entry->data : std::vector<uint8_t>{};
    };
    const std::vector<uint8_t> before = settingsRecord();

    auto r = runProgram({SETWRIGHT, "links", launcher.string(), "--website", "https://www.game.test/", "--chat",
        "https://chat.test/invite/abc"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // This call names only sign-in, yet the website and chat set by the first call survive, as the
    // show output below requires; links merges where write replaces.
    r = runProgram({SETWRIGHT, "links", launcher.string(), "--sign-in", "http://account.game.test/en/sign-in"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(settingsRecord(), before); // the settings record stays as it was
    r = runProgram({SETWRIGHT, "show", launcher.string()});
    EXPECT_NE(r.out.find("updateUrl: https://updates.test/\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("link website: https://www.game.test/\nlink sign-up: \n"
                         "link sign-in: http://account.game.test/en/sign-in\n"
                         "link chat: https://chat.test/invite/abc\n"),
        std::string::npos)
        << r.out;

    // Each address lacks an http or https scheme or a host: a wrong scheme, an empty host, no
    // scheme at all, and a script address.
    for (const char* bad : {"ftp://files.test/", "https://", "www.game.test", "javascript:alert(1)"}) {
        r = runProgram({SETWRIGHT, "links", launcher.string(), "--website", bad});
        EXPECT_EQ(r.exitCode, 1) << bad;
        EXPECT_NE(r.err.find("is not an http:// or https:// address with a host"), std::string::npos) << r.err;
    }
    // A link name the tool does not know is refused with exit code 1.
    EXPECT_EQ(runProgram({SETWRIGHT, "links", launcher.string(), "--forum", "https://f.test/"}).exitCode, 1);

    // --clear removes every link, after which show reports that none are set.
    ASSERT_EQ(runProgram({SETWRIGHT, "links", launcher.string(), "--clear"}).exitCode, 0);
    r = runProgram({SETWRIGHT, "show", launcher.string()});
    EXPECT_NE(r.out.find("links: none set"), std::string::npos) << r.out;
}

TEST(Setwright, RefusesUnusableAddressesUnlessForced)
{
    TempDir dir;
    const auto launcher = copyProbe(dir);
    // Each is refused: the first has no trailing slash, the second a wrong scheme, the third is
    // empty and the fourth has no scheme.
    for (const char* url : {"http://127.0.0.1/xml", "ftp://host/", "", "127.0.0.1/"}) {
        const auto r = runProgram({SETWRIGHT, "write", launcher.string(), "--url", url});
        EXPECT_EQ(r.exitCode, 1) << url;
        EXPECT_NE(r.err.find("must start with http:// or https:// and end with \"/\""), std::string::npos) << r.err;
    }
    auto r = runProgram({launcher.string()});
    // No write succeeded, so the copy still has no settings resource and the probe reports that on
    // both streams.
    EXPECT_EQ(r.out, "error: No resource!\n");
    EXPECT_EQ(r.err, "Error: No settings. Please use Setwright.exe\n");

    // --force lets the address through despite the missing trailing slash, and the probe then
    // reads it back exactly as written.
    r = runProgram({SETWRIGHT, "write", launcher.string(), "--url", "http://no-slash", "--force"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    r = runProgram({launcher.string()});
    EXPECT_NE(r.out.find("updateUrl=http://no-slash\n"), std::string::npos);
}

TEST(Restool, AttachesTheStringTableAndExtractsEntries)
{
    TempDir dir;
    const auto launcher = copyProbe(dir);
    auto r = runProgram({RESTOOL, "strings", launcher.string(), LAUNCHER_SOURCE_DIR "/resources/strings.txt"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const auto font = dir.write("font.ttf", "not really a font");
    r = runProgram({RESTOOL, "add", launcher.string(), "rcdata", "PHILOSOPHER", font.string()});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // The name is matched regardless of case: the entry added as PHILOSOPHER is extracted as
    // philosopher.
    r = runProgram({RESTOOL, "extract", launcher.string(), "rcdata", "philosopher", (dir / "out").string()});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(readFile(dir / "out"), "not really a font");

    r = runProgram({RESTOOL, "list", launcher.string()});
    EXPECT_NE(r.out.find("string\t0\t56\tPhilosopher|Philosopher Bold\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("string\t104\t16\tتحميل %s\n"), std::string::npos) << r.out;
    // Here 26 bytes again means two per character for the 13 characters of the client path.
    EXPECT_NE(r.out.find("string\t64837\t26\tsystem\\D2.odo\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("FILE IN USE!\n\nYour game"), std::string::npos);

    // The program still runs with its archive attached.
    r = runProgram({launcher.string()});
    // No settings were written to this copy, so the run is expected to end with code 1 rather than
    // fail on the attached archive.
    EXPECT_EQ(r.exitCode, 1);
    // Removing a name that is not in the archive fails with code 1 and a fixed message on standard
    // error.
    r = runProgram({RESTOOL, "remove", launcher.string(), "rcdata", "nothing"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err, "restool: no such resource\n");
}
