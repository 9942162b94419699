// launcher-cli and update-server as the processes a script runs: exit codes, the
// lines they print, and the requests the server answers or refuses.

#include "engine/update/UpdateServer.h"
#include "support/TempDir.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

using namespace update_test;
namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::MatchesRegex;
using ::testing::Not;

namespace {

class LauncherCliTest : public ::testing::Test
{
protected:
    TempDir dir;
    // Not created here: the first run installs into it.
    fs::path game = dir / "game";

    LauncherCliTest()
    {
        dir.write("source/system/client", "client");
        // 70,000 bytes, with a space in the name; with readme.txt (7) and client (6) these make
        // the 70013 bytes written below.
        dir.write("source/data/level 1.dat", std::string(70'000, 'L'));
        dir.write("source/readme.txt", "Welcome");
    }
    RunResult cli(const std::string& url, std::vector<std::string> extra = {})
    {
        std::vector<std::string> argv = {LAUNCHER_CLI, "--url", url, "--dir", game.string()};
        argv.insert(argv.end(), extra.begin(), extra.end());
        return runProgram(argv);
    }
};

TEST_F(LauncherCliTest, InstallsThenFindsTheFolderUpToDate)
{
    publish(dir / "source", dir / "out");
    UpdateServer server(dir / "out");

    const RunResult first = cli(server.url());
    // In the pattern below, four backslashes in the source match one printed backslash, the
    // separator of the listed paths.
    EXPECT_EQ(first.exitCode, 0) << first.err;
    // On a pipe: the statuses without a path, one line per fetched file, a summary.
    EXPECT_THAT(first.out,
        MatchesRegex("Downloading updates list\n"
                     "Checking files, please wait...\n"
                     "fetched data\\\\level 1.dat \\(70000 bytes\\)\n"
                     "fetched readme.txt \\(7 bytes\\)\n"
                     "fetched system\\\\client \\(6 bytes\\)\n"
                     "Download complete, You may start the game\n"
                     "3 files checked, 3 fetched; [0-9]+ bytes received, 70013 bytes written "
                     "in [0-9.]+ s \\([0-9.]+ k?B/s\\)\n"));
    EXPECT_EQ(first.err, "");
    EXPECT_EQ(readFile(game / "data/level 1.dat"), std::string(70'000, 'L'));
    // system/data.dat appears only after a successful install; the failure test expects it absent.
    EXPECT_EQ(fs::file_size(game / "system/data.dat"), 8u);

    const RunResult second = cli(server.url());
    EXPECT_EQ(second.exitCode, 0) << second.err;
    EXPECT_THAT(second.out,
        MatchesRegex("Downloading updates list\n"
                     "Checking files, please wait...\n"
                     "All files are up to date, You may start the game\n"
                     "3 files checked, 0 fetched; 0 bytes received, 0 bytes written in .*"));
}

TEST_F(LauncherCliTest, FullCheckRepairsWhatTheQuickCheckTrusts)
{
    publish(dir / "source", dir / "out");
    UpdateServer server(dir / "out");
    ASSERT_EQ(cli(server.url()).exitCode, 0);
    // Same size as the published text but different content: the plain run below still reports no
    // change, and only --full fetches it again.
    dir.write("game/readme.txt", "Welcomf");
    EXPECT_THAT(cli(server.url()).out, HasSubstr("All files are up to date"));
    const RunResult full = cli(server.url(), {"--full"});
    EXPECT_EQ(full.exitCode, 0) << full.err;
    EXPECT_THAT(full.out,
        HasSubstr("\nfetched readme.txt (7 bytes)\nDownload complete, You may start the game\n"
                  "3 files checked, 1 fetched;"));
    EXPECT_EQ(readFile(game / "readme.txt"), "Welcome");
}

TEST_F(LauncherCliTest, FailuresExitNonZeroAfterTheFinalStatus)
{
    publish(dir / "source", dir / "out");
    // With its compressed file gone, the server cannot serve readme.txt and the install fails.
    fs::remove(dir / "out/readme.txt.bz2");
    {
        UpdateServer server(dir / "out");
        const RunResult missing = cli(server.url());
        EXPECT_NE(missing.exitCode, 0);
        EXPECT_THAT(missing.out, HasSubstr("Could not update files\n"));
        EXPECT_THAT(missing.out, Not(HasSubstr("Download complete")));
        EXPECT_THAT(
            missing.err, HasSubstr("Unable to download...: readme.txt\nPath is case-sensitive - try to correct it.\n"));
        EXPECT_FALSE(fs::exists(game / "system/data.dat"));
    }
    // The reason follows the box: libcurl's error text, or the HTTP status.
    const RunResult noServer = cli("http://127.0.0.1:9/");
    EXPECT_NE(noServer.exitCode, 0);
    EXPECT_THAT(noServer.out, HasSubstr("Could not update files\n"));
    EXPECT_THAT(noServer.err, HasSubstr("Unable to download...: \nreason: Failed to connect to 127.0.0.1 port 9"));
    // Publishing again restores readme.txt.bz2 for the next server.
    publish(dir / "source", dir / "out");
    {
        // This server answers with status 503, which the tool reports as the reason.
        UpdateServer server(dir / "out", {"--status", "503"});
        const RunResult unavailable = cli(server.url(), {"--full"});
        EXPECT_NE(unavailable.exitCode, 0);
        EXPECT_THAT(unavailable.err, HasSubstr("\nreason: HTTP status 503\n"));
    }

    // The same address without its trailing slash is refused at once with exit code 1.
    const RunResult badAddress = cli("http://127.0.0.1:9");
    EXPECT_EQ(badAddress.exitCode, 1);
    EXPECT_THAT(badAddress.err, HasSubstr("Error: Address is not ending with \"/\"! (Did you use Setwright?)"));

    // No arguments at all is a usage error, exit code 2.
    EXPECT_EQ(runProgram({LAUNCHER_CLI}).exitCode, 2);
}

TEST_F(LauncherCliTest, SaysSoOnlyWhenTheFolderHoldsAnotherLauncherBuild)
{
    dir.write("source/launcher", "launcher build 2");
    // --allow-unconfigured, because this launcher file was given no settings, which publish
    // otherwise refuses.
    publish(dir / "source", dir / "out", {"--self", "launcher", "--allow-unconfigured"});
    UpdateServer server(dir / "out");
    const RunResult r = cli(server.url());
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.err, ""); // a folder without the launcher: nothing to say
    EXPECT_FALSE(fs::exists(game / "launcher"));
    // Into a folder without the launcher, the self entry is not installed and no update script is
    // written.
    EXPECT_FALSE(fs::exists(game / "update.sh"));

    // A different build in the folder makes the tool say it does not update it; the published
    // build brings no message.
    dir.write("game/launcher", "launcher build 1");
    EXPECT_THAT(cli(server.url()).err, HasSubstr("launcher-cli does not update it"));
    dir.write("game/launcher", "launcher build 2");
    EXPECT_EQ(cli(server.url()).err, "");
}

TEST(LauncherCliHelpTest, DocumentsItsExitCodes)
{
    const RunResult help = runProgram({LAUNCHER_CLI, "--help"});
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_THAT(help.out,
        HasSubstr("Exit codes:\n  0   the game files are up to date or complete\n"
                  "  1   the update failed"));
    // --url without its value is a usage error too.
    const RunResult wrong = runProgram({LAUNCHER_CLI, "--url"});
    EXPECT_EQ(wrong.exitCode, 2);
}

TEST(UpdateServerTest, ServesInsideItsFolderOnlyAndBatchesPerFolder)
{
    TempDir dir;
    dir.write("secret.txt", "secret");
    dir.write("source/a.txt", "alpha");
    // Published one level below the served root, so "../secret.txt" from the root would leave it.
    publish(dir / "source", dir / "root/game");
    UpdateServer server(dir / "root");
    const auto curl = [&](std::vector<std::string> args) {
        // -s silences progress, --path-as-is keeps curl from collapsing "..", "-o -" prints the
        // body and -w appends a space and the HTTP status.
        args.insert(args.begin(), {"/usr/bin/curl", "-s", "--path-as-is", "-o", "-", "-w", " %{http_code}"});
        return runProgram(args).out;
    };
    EXPECT_THAT(curl({server.url() + "../secret.txt"}), HasSubstr(" 404"));
    // Percent-encoded dots must be refused as well.
    EXPECT_THAT(curl({server.url() + "%2e%2e/secret.txt"}), HasSubstr(" 404"));
    EXPECT_THAT(curl({server.url() + "game/files.xml"}), HasSubstr("<files>"));

    // "files=" + the escaped bzip2 of the names, as the launcher sends them.
    const auto batch = [&](const std::string& names) {
        dir.write("names", names);
        // bzip2 runs through a shell only for its redirection into names.bz2.
        const RunResult bz = runProgram(
            {"/bin/sh", "-c", "bzip2 -c '" + (dir / "names").string() + "' > '" + (dir / "names.bz2").string() + "'"});
        EXPECT_EQ(bz.exitCode, 0);
        // --data-urlencode with files@ sends the file's bytes, URL-encoded, as the "files" field
        // of a POST.
        return curl({"--data-urlencode", "files@" + (dir / "names.bz2").string(), server.url() + "game/download.php"});
    };
    // One existing name: its bzip2 data comes back, recognisable by its "BZh" header.
    EXPECT_THAT(batch("a.txt.bz2"), HasSubstr("BZh1"));
    // Names are separated by "*"; a missing one is reported by name, still with status 200.
    EXPECT_EQ(batch("a.txt.bz2*nothere.bz2"), "Missing nothere.bz2 200");
    // A name that climbs out of the folder with backslashes is likewise just missing.
    EXPECT_EQ(batch("..\\..\\secret.txt"), "Missing ..\\..\\secret.txt 200");
}

} // namespace
