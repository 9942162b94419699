// The player bundle in publish: what the ELF reader finds, which launchers the
// bundle check refuses, and that the bundle never reaches files.xml.

#include "ElfDeps.h"
#include "PlayerBundle.h"
#include "support/Run.h"
#include "support/TempDir.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>

namespace fs = std::filesystem;
using publish::ElfDeps;
using publish::readElfDeps;
using ::testing::Contains;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;
using ::testing::StartsWith;

namespace {

// Each line gets its own newline, so one HasSubstr can search every reason bundleMismatches gave;
// an empty list yields an empty string, which none of the expected reasons matches.
std::string joined(const std::vector<std::string>& lines)
{
    std::string text;
    for (const std::string& line : lines)
        text += line + "\n";
    return text;
}

// Settings in the launcher, as an operator publishes it.
void writeSettings(const fs::path& launcher)
{
    // Runs SETWRIGHT on the copied launcher with a loopback address, a client folder written with
    // a backslash and no shortcut; if it exits with anything but 0, its error output is shown.
    const RunResult r = runProgram({SETWRIGHT, "write", launcher.string(), "--url", "http://127.0.0.1:1/", "--client",
        "system\\client", "--no-shortcut"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
}

// A game folder with the launcher and, unless `library` is empty, a bundle
// whose lib/ holds that file as libprobe.so.1.
fs::path makeGame(const TempDir& dir, const char* launcher, const char* library)
{
    const fs::path game = dir / "game";
    fs::create_directories(game / "lib");
    // The copy is always named launcher, which is the name the publish runs below pass to --self.
    fs::copy_file(launcher, game / "launcher");
    writeSettings(game / "launcher");
    // This mark is what makes lib/ the bundle: the last test shows that a lib folder without it is
    // published as the game's own. The mark's text is not checked.
    dir.write("game/lib/player-bundle.txt", "made by the test\n");
    // Tests only the first character, so the empty string stands for a bundle that has no
    // libprobe.so.1 at all.
    if (*library)
        fs::copy_file(library, game / "lib/libprobe.so.1");
    return game;
}

TEST(ElfDepsTest, ReadsNeededLibrariesSearchPathAndVersions)
{
    // PROBE_LAUNCHER carries an RPATH starting $ORIGIN/lib and no RUNPATH, and
    // PROBE_LAUNCHER_RUNPATH below has the reverse, so each field must be read from its own
    // dynamic tag.
    const ElfDeps launcher = readElfDeps(PROBE_LAUNCHER);
    EXPECT_THAT(launcher.needed, Contains("libprobe.so.1"));
    EXPECT_THAT(launcher.rpath, StartsWith("$ORIGIN/lib"));
    EXPECT_EQ(launcher.runpath, "");
    // versionsNeeded maps each needed library to the set of version names asked of it; for
    // libprobe.so.1 that set is exactly these two, with nothing else.
    EXPECT_EQ(launcher.versionsNeeded.at("libprobe.so.1"), (std::set<std::string>{"PROBE_1.0", "PROBE_2.0"}));
    EXPECT_THAT(launcher.versionsNeeded.at("libc.so.6"), Contains(StartsWith("GLIBC_")));

    const ElfDeps runpath = readElfDeps(PROBE_LAUNCHER_RUNPATH);
    EXPECT_EQ(runpath.rpath, "");
    EXPECT_THAT(runpath.runpath, StartsWith("$ORIGIN/lib"));

    const ElfDeps library = readElfDeps(PROBE_V2);
    EXPECT_EQ(library.soname, "libprobe.so.1");
    EXPECT_EQ(library.machine, launcher.machine);
    EXPECT_THAT(library.versionsDefined, Contains("PROBE_1.0"));
    EXPECT_THAT(library.versionsDefined, Contains("PROBE_2.0"));
    // PROBE_V1 lacks PROBE_2.0, which makes it the bundle the launcher cannot start with in the
    // mismatch cases and the publish refusal.
    EXPECT_THAT(readElfDeps(PROBE_V1).versionsDefined, Not(Contains("PROBE_2.0")));
}

TEST(ElfDepsTest, IgnoresDataAppendedAfterTheImage)
{
    TempDir dir;
    const fs::path copy = dir / "launcher";
    fs::copy_file(PROBE_LAUNCHER, copy);
    // The temporary stream is closed at the end of this statement, so the 300000 bytes of 0x7f
    // (the ELF magic's first byte) and the trailing text are on disk before the copy is read; the
    // reader has to find the image through its headers, not from where the file ends.
    std::ofstream(copy, std::ios::binary | std::ios::app) << std::string(300000, '\x7f') << "resources";
    const ElfDeps before = readElfDeps(PROBE_LAUNCHER);
    const ElfDeps after = readElfDeps(copy);
    EXPECT_EQ(after.needed, before.needed);
    EXPECT_EQ(after.rpath, before.rpath);
    EXPECT_EQ(after.versionsNeeded, before.versionsNeeded);
}

TEST(ElfDepsTest, RefusesWhatIsNoElfFile)
{
    TempDir dir;
    // Cut copies of a real library: only the first 64 bytes, or only its first half, so tables the
    // headers point to lie past the end of the file.
    const std::string image = readFile(PROBE_V2);
    const struct
    {
        const char* name;
        std::string content;
    } cases[] = {
        {"text", "#!/bin/sh\necho launcher\n"},
        {"empty", ""},
        {"header only", image.substr(0, 64)},
        {"cut in the middle", image.substr(0, image.size() / 2)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path file = dir.write(c.name, c.content);
        // Every case, the empty file included, must end in ElfError rather than in partial
        // results.
        EXPECT_THROW(readElfDeps(file), publish::ElfError);
    }
    // isElf answers without throwing: a script is refused and a whole library accepted.
    EXPECT_FALSE(publish::isElf(dir / "text"));
    EXPECT_TRUE(publish::isElf(PROBE_V2));
}

TEST(BundleCheckTest, RefusesLaunchersThatTheBundleCannotStart)
{
    // PROBE_V2_OLD_LIBC asks only an older C library of the players' systems than the launcher
    // does, so the launcher's GLIBC_ need is the newer one. A RUNPATH, unlike an RPATH, is
    // searched only for the launcher's own direct needs, so the bundle's libraries would not be
    // found for each other.
    const struct
    {
        const char* name;
        const char* launcher;
        const char* library; // "" for none
        const char* why;     // nullptr: starts
    } cases[] = {
        {"the bundle it was built with", PROBE_LAUNCHER, PROBE_V2, nullptr},
        {"a library version the bundle lacks", PROBE_LAUNCHER, PROBE_V1,
            "it needs PROBE_2.0 of libprobe.so.1, which the bundle's libprobe.so.1 does not define"},
        {"a newer C library than the bundle needs", PROBE_LAUNCHER, PROBE_V2_OLD_LIBC,
            "of libc.so.6 from the players' systems, newer than the bundle needs (GLIBC_"},
        {"a library the bundle lacks", PROBE_LAUNCHER, "",
            "it needs libprobe.so.1, which the bundle neither carries nor expects from the players' systems"},
        {"a RUNPATH, which does not reach the libraries' own needs", PROBE_LAUNCHER_RUNPATH, PROBE_V2,
            "it does not look for its libraries in lib/ beside it"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const fs::path game = makeGame(dir, c.launcher, c.library);
        // Reasons come back as text, one per entry; an empty vector means the launcher starts with
        // this bundle.
        const std::vector<std::string> why = publish::bundleMismatches(readElfDeps(game / "launcher"), game / "lib");
        if (c.why)
            EXPECT_THAT(joined(why), HasSubstr(c.why));
        else
            EXPECT_THAT(why, IsEmpty());
    }
}

TEST(BundleCheckTest, PublishRefusesTheLauncherAndWritesNothing)
{
    TempDir dir;
    // With the V1 bundle the launcher needs a PROBE_2.0 that the bundle does not define, so
    // publish must stop with exit code 1 and name that version.
    makeGame(dir, PROBE_LAUNCHER, PROBE_V1);
    dir.write("game/data/map.txt", "map");
    const RunResult r = runProgram({PUBLISH, "--self", "launcher", (dir / "game").string(), (dir / "out").string()});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_THAT(r.err, HasSubstr("does not start with the player bundle in"));
    EXPECT_THAT(r.err, HasSubstr("PROBE_2.0"));
    EXPECT_THAT(r.err, HasSubstr("Players need a new bundle"));
    // The bundle check comes before the manifest is written, so a refused launcher leaves no
    // files.xml in the output folder.
    EXPECT_FALSE(fs::exists(dir / "out/files.xml"));
}

TEST(BundleCheckTest, PublishLeavesTheBundleOutOfTheManifest)
{
    TempDir dir;
    makeGame(dir, PROBE_LAUNCHER, PROBE_V2);
    // qt.conf beside the launcher and everything under the marked lib/ belong to the bundle and
    // must be left out with it.
    dir.write("game/qt.conf", "[Paths]\nPrefix = lib\n");
    dir.write("game/lib/plugins/platforms/libqxcb.so", "plugin");
    dir.write("game/data/map.txt", "map");
    // A folder named lib without the bundle's mark, and a qt.conf away from it, are the game's.
    dir.write("game/data/lib/sounds.txt", "sounds");
    dir.write("game/data/qt.conf", "the game's own");
    const RunResult r = runProgram({PUBLISH, "--self", "launcher", (dir / "game").string(), (dir / "out").string()});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const std::string manifest = readFile(dir / "out/files.xml");
    // Manifest paths use backslashes, and the launcher appears as a self entry with its own
    // element.
    EXPECT_THAT(manifest, HasSubstr("<self path=\"launcher\""));
    EXPECT_THAT(manifest, HasSubstr("path=\"data\\map.txt\""));
    EXPECT_THAT(manifest, HasSubstr("path=\"data\\lib\\sounds.txt\""));
    EXPECT_THAT(manifest, HasSubstr("path=\"data\\qt.conf\""));
    EXPECT_THAT(manifest, Not(HasSubstr("path=\"lib\\")));
    EXPECT_THAT(manifest, Not(HasSubstr("path=\"qt.conf\"")));
    // The bundle is not copied to the output either, and publish names what it left out on its
    // error stream.
    EXPECT_FALSE(fs::exists(dir / "out/lib"));
    EXPECT_THAT(r.err, HasSubstr("leaving out"));
}

TEST(BundleCheckTest, LauncherWithoutBundleBesideItIsNotChecked)
{
    TempDir dir;
    // dir.write returns the file's path; the launcher here is a text file with settings written
    // into it, so it is no ELF program at all.
    writeSettings(dir.write("game/launcher", "not even a program"));
    dir.write("game/lib/libprobe.so.1", "a game's own folder named lib");
    const RunResult r = runProgram({PUBLISH, "--self", "launcher", (dir / "game").string(), (dir / "out").string()});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // Without the mark, lib/ is the game's own folder: its file is published, and no bundle check
    // refuses the run.
    EXPECT_THAT(readFile(dir / "out/files.xml"), HasSubstr("path=\"lib\\libprobe.so.1\""));
}

} // namespace
