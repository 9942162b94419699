// One launcher per game folder, with real processes: a launcher-cli that waits for
// a stalled server holds its folder; a second one in the same folder refuses with
// exit code 0 and touches nothing; one in another folder runs; once the first is
// killed, the next start runs as usual.

#include "Stage.h"

#include "engine/FolderLock.h"
#include "platform/Text.h"

#include <gmock/gmock.h>

#include <chrono>
#include <thread>

namespace hardening {
namespace {

using ::testing::HasSubstr;

// Waits until the server has seen a request: the launcher holds its folder by then.
bool waitForRequest(const UpdateServer& server)
{
    for (int i = 0; i < 500; ++i) {
        if (!server.requests().empty())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

TEST(FolderLock, ASecondLauncherInTheSameFolderRefusesUntilTheFirstEnds)
{
    const Versions& v = versions();
    TempDir sandbox;
    const fs::path game = sandbox / "game";
    installVersion1(game);

    UpdateServer stalled(v.out2, {"--stall-after", "10", "--fault-on", "manifest"}, sandbox / "stalled.log");
    ChildProcess first = startLauncherCli(stalled.url(), game);
    ASSERT_TRUE(waitForRequest(stalled));

    const Tree before = readTree(game);
    UpdateServer clean(v.out2, {}, sandbox / "clean.log");
    const RunResult second = runLauncherCli(clean.url(), game);
    EXPECT_EQ(second.exitCode, 0) << outputOf(second);
    EXPECT_THAT(second.err,
        HasSubstr(platform::utf16ToUtf8(kFolderInUseCaption)
            + ": Another launcher is already "
              "running in this game folder."));
    EXPECT_THAT(second.err, HasSubstr(fs::absolute(game).string()));
    EXPECT_TRUE(clean.requests().empty());
    EXPECT_EQ(treeDifference(before, readTree(game)), "");

    // Another game folder is not held.
    const fs::path other = sandbox / "other";
    installVersion1(other);
    const RunResult elsewhere = runLauncherCli(clean.url(), other);
    EXPECT_EQ(elsewhere.exitCode, 0) << outputOf(elsewhere);
    EXPECT_EQ(treeDifference(v.installed2(), filesOf(readTree(other))), "");

    // A killed launcher leaves nothing behind that blocks the next start.
    first.stop();
    const RunResult third = runLauncherCli(clean.url(), game);
    EXPECT_EQ(third.exitCode, 0) << outputOf(third);
    EXPECT_EQ(treeDifference(v.installed2(), filesOf(readTree(game))), "");
}

TEST(FolderLock, TheLockIsTheFolderItselfAndEndsWithItsHolder)
{
    TempDir sandbox;
    {
        FolderLock first(sandbox.path());
        EXPECT_FALSE(first.heldElsewhere());
        // A second lock of the same folder conflicts, as in another process.
        FolderLock second(sandbox.path());
        EXPECT_TRUE(second.heldElsewhere());
        EXPECT_FALSE(FolderLock(sandbox / "..").heldElsewhere());
    }
    EXPECT_FALSE(FolderLock(sandbox.path()).heldElsewhere());
    // Nothing is written into the folder.
    EXPECT_TRUE(fs::is_empty(sandbox.path()));
}

} // namespace
} // namespace hardening
