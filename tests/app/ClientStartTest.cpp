// Starting the game client: its path and its working folder.

#include "app/ClientStart.h"

#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// Polls up to 500 times, 10 ms apart, so about five seconds, until the file exists and has bytes.
// A started client runs on its own, so its output appears some time after startProgram returns.
// Checking the size avoids reading a file the shell has created but not yet filled.
bool waitForFile(const fs::path& file)
{
    for (int i = 0; i < 500; ++i) {
        if (fs::exists(file) && fs::file_size(file) > 0) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

TEST(ClientProgram, IsTheLauncherFolderFollowedByTheClientPath)
{
    struct Case
    {
        const char* what;
        std::u16string_view clientPath;
        const char* expected;
    };
    // Backslashes in the client path become slashes, and the result is joined to the launcher's
    // folder. A leading backslash therefore gives a doubled slash under /games/bw, not the root's
    // /bin/sh.
    const std::array cases = {
        Case{"backslashes separate folders", u"system\\D2.odo", "/games/bw/system/D2.odo"},
        Case{"a file beside the launcher", u"client", "/games/bw/client"},
        Case{"a leading separator stays inside", u"\\bin\\sh", "/games/bw//bin/sh"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(clientProgram("/games/bw/launcher", c.clientPath).string(), c.expected) << c.what;
    }
}

TEST(StartProgram, RunsTheLauncherFoldersClientFromAnotherWorkingFolder)
{
    TempDir game;
    TempDir elsewhere;
    // The client writes where it runs and how it was called.
    const fs::path client = game.write("system/D2.odo",
        "#!/bin/sh\n"
        "printf '%s\\n%s\\n%s\\n' \"$0\" \"$(pwd)\" \"$#\" > \"$(dirname \"$0\")/ran.txt\"\n");
    fs::permissions(client, fs::perms::owner_all);
    const fs::path before = fs::current_path();
    // The working folder is switched only around the start and restored before the asserts. A
    // failed assert then cannot leave later tests in the other folder.
    fs::current_path(elsewhere.path());
    const bool started = startProgram(clientProgram(game / "launcher", u"system\\D2.odo"));
    fs::current_path(before);
    ASSERT_TRUE(started);
    ASSERT_TRUE(waitForFile(game / "system/ran.txt"));
    // The client wrote three lines. $0 is the full client path. pwd is the other folder, canonical
    // because the temporary path may run through links. $# is 0, so the client got no arguments
    // and kept the caller's working folder.
    EXPECT_EQ(readFile(game / "system/ran.txt"),
        (game / "system/D2.odo").string() + "\n" + fs::canonical(elsewhere.path()).string() + "\n0\n");
}

TEST(StartProgram, AClientAsTheUpdaterWroteItIsMadeExecutable)
{
    TempDir game;
    const fs::path client = game.write("client", "#!/bin/sh\necho ran >\"$(dirname \"$0\")/ran.txt\"\n");
    // Only read and write bits are left, as an updater might leave them. After the start, the test
    // expects execute bits added just where read was set (owner and group) and none for others.
    fs::permissions(client, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    ASSERT_TRUE(startProgram(client));
    EXPECT_TRUE(waitForFile(game / "ran.txt"));
    EXPECT_EQ(fs::status(client).permissions(),
        fs::perms::owner_read | fs::perms::owner_write | fs::perms::owner_exec | fs::perms::group_read
            | fs::perms::group_exec);
}

TEST(StartProgram, AMissingClientIsNoCrash)
{
    TempDir game;
    // The missing file must come back as false rather than an exception or crash.
    EXPECT_FALSE(startProgram(clientProgram(game / "launcher", u"system\\missing")));
}

} // namespace
