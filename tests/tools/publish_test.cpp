// publish: the update folder it writes, its stamps across publishes, and the
// names it refuses.

#include "engine/update/UpdateServer.h"
#include "support/TempDir.h"

#include <bzlib.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <regex>

using namespace update_test;
namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

namespace {

// `size` is the expected length; the buffer holds one byte more, so a result one byte too long
// still decompresses and shows as a mismatch, while a longer one makes the call fail the BZ_OK
// check.
std::string bunzip2(const std::string& data, size_t size)
{
    std::string out(size + 1, '\0');
    unsigned length = static_cast<unsigned>(out.size());
    EXPECT_EQ(BZ2_bzBuffToBuffDecompress(
                  out.data(), &length, const_cast<char*>(data.data()), static_cast<unsigned>(data.size()), 0, 0),
        BZ_OK);
    // length now holds the number of bytes decompressed.
    out.resize(length);
    return out;
}

std::vector<std::string> lines(const std::string& text)
{
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        out.push_back(line);
    return out;
}

// path -> timestamp digits
std::map<std::string, std::string> stamps(const fs::path& manifest)
{
    std::map<std::string, std::string> out;
    // Captures the path and the hex digits of the timestamp; lines without a timestamp, such as
    // the self entry, are skipped.
    const std::regex entry(R"re(<\w+ path="([^"]*)".* timestamp="([0-9a-f]+)")re");
    for (const auto& line : lines(readFile(manifest))) {
        std::smatch m;
        if (std::regex_search(line, m, entry))
            out[m[1]] = m[2];
    }
    return out;
}

TEST(PublishTest, WritesTheManifestInItsCanonicalLayoutAndOneBz2PerFile)
{
    TempDir dir;
    dir.write("game/system/client", "client program");
    dir.write("game/data/a & b.dat", std::string(5000, 'x'));
    dir.write("game/options.cfg", "volume=7");
    dir.write("game/launcher", "launcher build");
    // system/client becomes a critical entry, options.cfg gets once="once", launcher becomes the
    // self entry, and --allow-unconfigured lets it be published without settings.
    publish(dir / "game", dir / "out",
        {"--critical", "system/*", "--once", "*.cfg", "--self", "launcher", "--allow-unconfigured"});

    const auto text = lines(readFile(dir / "out/files.xml"));
    // Seven lines: the declaration, <files>, the self entry, three file entries and </files>.
    ASSERT_EQ(text.size(), 7u) << readFile(dir / "out/files.xml");
    EXPECT_EQ(text[0], R"(<?xml version="1.0" encoding="UTF-8"?>)");
    EXPECT_EQ(text[1], "<files>");
    // The self entry comes first and carries no timestamp; its hash is fixed because its content
    // is.
    EXPECT_EQ(text[2], R"(<self path="launcher" size="14" hash="f8f29f73bdd97d97a8f8c71c19bc44f8" />)");
    // A stamp is one to sixteen lowercase hex digits.
    const std::string stamp = R"( timestamp="[0-9a-f]{1,16}")";
    // Here the entries come in path order, with backslash separators and "&" escaped as "&amp;".
    EXPECT_THAT(text[3],
        ::testing::MatchesRegex(
            R"(<normal path="data\\a &amp; b.dat" size="5000" hash="[0-9a-f]{32}")" + stamp + " />"));
    EXPECT_THAT(text[4],
        ::testing::MatchesRegex(
            R"(<normal path="options.cfg" size="8" hash="[0-9a-f]{32}")" + stamp + R"( once="once" />)"));
    EXPECT_THAT(text[5],
        ::testing::MatchesRegex(R"(<critical path="system\\client" size="14" hash="[0-9a-f]{32}")" + stamp + " />"));
    EXPECT_EQ(text[6], "</files>");

    // Each file is compressed to its own path plus ".bz2", in the same subfolders.
    EXPECT_EQ(bunzip2(readFile(dir / "out/data/a & b.dat.bz2"), 5000), std::string(5000, 'x'));
    EXPECT_EQ(bunzip2(readFile(dir / "out/system/client.bz2"), 14), "client program");
    EXPECT_EQ(bunzip2(readFile(dir / "out/launcher.bz2"), 14), "launcher build");
}

TEST(PublishTest, PublishingAgainMovesOnlyTheStampsOfChangedAndNewEntries)
{
    TempDir dir;
    dir.write("game/same.txt", "same");
    dir.write("game/changed.txt", "old");
    dir.write("game/removed.txt", "gone soon");
    publish(dir / "game", dir / "out");
    const auto first = stamps(dir / "out/files.xml");
    ASSERT_EQ(first.size(), 3u);

    dir.write("game/changed.txt", "new");
    dir.write("game/added.txt", "added");
    fs::remove(dir / "game/removed.txt");
    publish(dir / "game", dir / "out");
    const auto second = stamps(dir / "out/files.xml");
    // The hex digits are the 64 bits of a double, so stamps are compared as numbers, not as text.
    const auto asDouble = [](const std::string& hex) {
        const uint64_t bits = std::stoull(hex, nullptr, 16);
        double d;
        std::memcpy(&d, &bits, sizeof d);
        return d;
    };
    // An unchanged file keeps its stamp digit for digit.
    EXPECT_EQ(second.at("same.txt"), first.at("same.txt"));
    EXPECT_GT(asDouble(second.at("changed.txt")), asDouble(first.at("changed.txt")));
    // A new entry is stamped later than the entries of the first publish.
    EXPECT_GT(asDouble(second.at("added.txt")), asDouble(first.at("same.txt")));
    EXPECT_EQ(second.count("removed.txt"), 0u);
    // The compressed file of a removed entry is deleted too.
    EXPECT_FALSE(fs::exists(dir / "out/removed.txt.bz2"));
    EXPECT_EQ(bunzip2(readFile(dir / "out/changed.txt.bz2"), 3), "new");

    // Nothing changed: nothing moves.
    publish(dir / "game", dir / "out");
    EXPECT_EQ(stamps(dir / "out/files.xml"), second);
}

TEST(PublishTest, RefusesNamesTheManifestCannotCarryAndWritesNothing)
{
    struct Case
    {
        const char* name;
        std::vector<std::string> files;
        std::string message;
    };
    // The last case names two files that differ only in letter case; the pair is refused.
    const std::vector<Case> cases = {
        {"star", {"a*b.txt"}, "contains \"*\""},
        {"invalid UTF-8", {"bad\xff.txt"}, "not valid UTF-8"},
        {"backslash", {"a\\b.txt"}, "contains \"\\\""},
        {"line break", {"a\nb.txt"}, "control character"},
        {"names equal but for case", {"Data.txt", "data.txt"}, "does not tell their names apart"},
    };
    // Each case gets a fresh folder with one acceptable file, fine.txt, which must not be
    // published either.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        dir.write("game/fine.txt", "fine");
        for (const auto& f : c.files)
            dir.write(fs::path("game") / f, "x");
        const RunResult r = runProgram({PUBLISH, (dir / "game").string(), (dir / "out").string()});
        // Exit code 1 with neither the manifest nor any compressed file: the refusal comes before
        // anything is written.
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_THAT(r.err, HasSubstr(c.message));
        EXPECT_FALSE(fs::exists(dir / "out/files.xml"));
        EXPECT_FALSE(fs::exists(dir / "out/fine.txt.bz2"));
    }
}

TEST(PublishTest, RefusesAnUpdateFolderInsideTheGameFolder)
{
    TempDir dir;
    dir.write("game/a.txt", "a");
    // The update folder would lie inside the folder being published.
    const RunResult r = runProgram({PUBLISH, (dir / "game").string(), (dir / "game/update").string()});
    EXPECT_EQ(r.exitCode, 1);
    // Refused before the update folder is even created.
    EXPECT_FALSE(fs::exists(dir / "game/update"));
}

TEST(PublishTest, UnchangedInputsAreNotCompressedAgainTheLauncherIncluded)
{
    TempDir dir;
    dir.write("game/a..b.txt", "dots inside a name");
    dir.write("game/data.txt", "data");
    dir.write("game/launcher", "launcher build");
    // Writing an update URL into the launcher gives it settings, so publish accepts it without
    // --allow-unconfigured.
    ASSERT_EQ(
        runProgram({SETWRIGHT, "write", (dir / "game/launcher").string(), "--url", "http://127.0.0.1:1/"}).exitCode, 0);
    const std::vector<std::string> argv = {
        PUBLISH, "--self", "launcher", (dir / "game").string(), (dir / "out").string()};
    const RunResult first = runProgram(argv);
    ASSERT_EQ(first.exitCode, 0) << first.err;
    // Two files plus the launcher: 2 new or changed, 3 compressed.
    EXPECT_THAT(first.out, HasSubstr("(2 new or changed, 3 compressed) and the launcher"));
    const auto written = fs::last_write_time(dir / "out/launcher.bz2");

    const RunResult second = runProgram(argv);
    ASSERT_EQ(second.exitCode, 0) << second.err;
    EXPECT_THAT(second.out, HasSubstr("(0 new or changed, 0 compressed) and the launcher"));
    // The launcher's .bz2 is left untouched while its build is unchanged.
    EXPECT_EQ(fs::last_write_time(dir / "out/launcher.bz2"), written);

    // A new launcher build is compressed again; a name with ".." inside it is an
    // ordinary name, removed like any other when its file goes.
    dir.write("game/launcher", "launcher build 2");
    ASSERT_EQ(
        runProgram({SETWRIGHT, "write", (dir / "game/launcher").string(), "--url", "http://127.0.0.1:1/"}).exitCode, 0);
    fs::remove(dir / "game/a..b.txt");
    const RunResult third = runProgram(argv);
    ASSERT_EQ(third.exitCode, 0) << third.err;
    // Only the launcher changed: no entry is new or changed and only the launcher is compressed;
    // the removed file counts in neither.
    EXPECT_THAT(third.out, HasSubstr("(0 new or changed, 1 compressed) and the launcher"));
    EXPECT_FALSE(fs::exists(dir / "out/a..b.txt.bz2"));
}

TEST(PublishTest, RefusesALauncherWithoutSettingsUnlessAllowed)
{
    TempDir dir;
    dir.write("game/launcher", "a launcher build nobody configured");
    dir.write("game/a.txt", "a");
    const RunResult refused =
        runProgram({PUBLISH, "--self", "launcher", (dir / "game").string(), (dir / "out").string()});
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_THAT(refused.err,
        HasSubstr("the launcher launcher carries no settings: players' launchers would "
                  "replace themselves with one that has no settings"));
    // The out folder is not even created.
    EXPECT_FALSE(fs::exists(dir / "out"));

    const RunResult allowed = runProgram(
        {PUBLISH, "--self", "launcher", "--allow-unconfigured", (dir / "game").string(), (dir / "out").string()});
    EXPECT_EQ(allowed.exitCode, 0) << allowed.err;
    EXPECT_THAT(readFile(dir / "out/files.xml"), HasSubstr("<self path=\"launcher\""));
}

TEST(PublishTest, AnEarlierManifestTheLauncherWouldRefuseGivesEveryEntryANewStamp)
{
    TempDir dir;
    dir.write("game/a.txt", "a");
    // An earlier manifest whose path climbs out with "..": publish warns and writes a fresh
    // manifest instead of taking stamps from it.
    dir.write("out/files.xml", "<files>\n<normal path=\"..\\evil\" size=\"1\" hash=\"00\" />\n</files>\n");
    const RunResult r = runProgram({PUBLISH, (dir / "game").string(), (dir / "out").string()});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_THAT(r.err, HasSubstr("ignoring the unreadable"));
    EXPECT_THAT(readFile(dir / "out/files.xml"), HasSubstr("path=\"a.txt\""));
}

} // namespace
