// Local verification: real checker threads over real files in a temporary folder.

#include "engine/CheckerThread.h"
#include "engine/DownloaderThread.h"
#include "engine/support/TransferFixture.h"
#include "engine/support/UiRecorder.h"
#include "support/TempDir.h"
#include "support/TestHost.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <limits>
#include <thread>

namespace fs = std::filesystem;

namespace {

constexpr double kCheckedUpTo = 5.0;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

enum class Local
{
    Missing,
    Same,
    Different,
    Folder, // a folder, with a file in it, where the entry's file should be
};

struct DecisionCase
{
    const char16_t* path;
    Local local;
    bool once;
    bool critical;
    int quickCheck;
    double timestamp;
    bool download;
};

// One row per decision; each row has a file of its own.
const std::array<DecisionCase, 20> decisions = {{
    {u"missing_plain", Local::Missing, false, false, 1, 1.0, true},
    {u"missing_once", Local::Missing, true, false, 1, 1.0, true},
    {u"missing_critical", Local::Missing, false, true, 0, 1.0, true},
    {u"once_different_quick", Local::Different, true, false, 1, 9.0, false},
    {u"once_different_full", Local::Different, true, true, 0, 9.0, false},
    {u"critical_same_quick", Local::Same, false, true, 1, 9.0, false},
    {u"critical_different_quick_old", Local::Different, false, true, 1, 1.0, true},
    {u"full_same_new", Local::Same, false, false, 0, 9.0, false},
    {u"full_different_old", Local::Different, false, false, 0, 1.0, true},
    {u"quick_old_different", Local::Different, false, false, 1, 1.0, false},
    {u"quick_equal_stamp", Local::Different, false, false, 1, kCheckedUpTo, false},
    {u"quick_new_same", Local::Same, false, false, 1, 9.0, true},
    {u"quick_nan_stamp", Local::Same, false, false, 1, kNaN, true},
    {u"sub\\quick_old_in_folder", Local::Same, false, false, 1, 1.0, false},
    {u"sub\\full_same", Local::Same, false, false, 0, 1.0, false},
    {u"sub\\full_different", Local::Different, false, false, 0, 1.0, true},
    {u"folder_once", Local::Folder, true, false, 1, 1.0, true},
    {u"folder_critical", Local::Folder, false, true, 1, 1.0, true},
    {u"folder_quick_old", Local::Folder, false, false, 1, 1.0, true},
    {u"folder_full", Local::Folder, false, false, 0, 1.0, true},
}};

class VerifyTest : public ThreadInFolderTest
{
protected:
    // Builds a manifest entry whose hash is the MD5 of `content`; the size is set separately and
    // need not match it, so the default 100 describes no real file.
    static File entry(std::u16string path, std::string_view content, int64_t size = 100)
    {
        File f;
        f.path = std::move(path);
        f.hash = md5Of(content);
        f.size = size;
        return f;
    }

    static std::vector<std::u16string> paths(const std::vector<File>& list)
    {
        std::vector<std::u16string> out;
        for (const File& f : list)
            out.push_back(f.path);
        return out;
    }
};

// The quick flag is one per call: rows with quickCheck 0 and 1 run in separate calls.
TEST_F(VerifyTest, DecisionTableWithOneAndManyCheckers)
{
    // The local files are written once and serve all six calls below, so each call must leave them
    // as it found them. "changed" has the same seven bytes as "content", so only the hash tells
    // Different from Same.
    for (const DecisionCase& c : decisions)
        if (c.local == Local::Folder)
            dir.write(localPath(c.path) + "/inside", "content");
        else if (c.local != Local::Missing)
            dir.write(localPath(c.path), c.local == Local::Same ? "content" : "changed");

    // With 16 checkers there are more checkers than entries: a call has 13 quick rows or 7 full
    // rows.
    for (unsigned checkers : {1u, 4u, 16u})
        for (int quick : {0, 1}) {
            SCOPED_TRACE("checkers " + std::to_string(checkers) + " quick " + std::to_string(quick));
            thread->checkerCount = checkers;
            std::vector<File> list;
            std::vector<std::u16string> expected;
            int64_t expectedBytes = 0;
            for (const DecisionCase& c : decisions) {
                // Only rows of the call's mode go into the list. The table shows the rules: a once
                // entry is fetched only when missing; a critical entry is judged by its hash even
                // in quick mode; a quick entry stamped at or below kCheckedUpTo is kept if its
                // file has the entry's size; a later or NaN stamp is fetched; a folder in the
                // file's place is always fetched.
                if (c.quickCheck != quick)
                    continue;
                // The size of the local files: the quick check trusts only a file of its entry's size.
                File f = entry(c.path, "content", 7);
                f.once = c.once;
                f.critical = c.critical;
                f.timestamp = c.timestamp;
                list.push_back(f);
            }
            // Critical entries are checked first and stay first in the result.
            for (bool critical : {true, false})
                for (const File& f : list)
                    if (f.critical == critical)
                        for (const DecisionCase& c : decisions)
                            if (c.path == f.path && c.download) {
                                expected.push_back(f.path);
                                expectedBytes += f.size;
                            }

            // verifyFiles rewrites `list` in place, leaving only the entries to download, and sets
            // bytesToDownload to their total size.
            thread->verifyFiles(list, quick, kCheckedUpTo);

            // A non-empty result ends with an extra row of empty path and size 0; it is dropped
            // before comparing paths.
            ASSERT_FALSE(list.empty());
            EXPECT_TRUE(list.back().path.empty());
            EXPECT_EQ(list.back().size, 0);
            list.pop_back();
            EXPECT_EQ(paths(list), expected);
            EXPECT_EQ(thread->bytesToDownload, expectedBytes);
            EXPECT_TRUE(host.boxes().empty());
        }
}

// On an empty list no end row is added, bytesToDownload is reset to 0 even from 77, and the bar's
// maximum is 0.
TEST_F(VerifyTest, EmptyListNeedsNothing)
{
    std::vector<File> list;
    thread->bytesToDownload = 77;
    thread->verifyFiles(list, 1, kCheckedUpTo);
    EXPECT_TRUE(list.empty());
    EXPECT_EQ(thread->bytesToDownload, 0);
    EXPECT_EQ(window.statusLabel.Tag(), 1);
    EXPECT_EQ(window.statusLabel.caption(), u"");
    EXPECT_EQ(window.totalBar.Max(), 0);
}

TEST_F(VerifyTest, CriticalEntriesGoFirstInTheirOrder)
{
    // All files missing, so every entry stays and the order shows the reordering.
    struct Row
    {
        const char* name;
        std::vector<std::pair<const char16_t*, bool>> entries; // path, critical
        std::vector<std::u16string> order;
    };
    const std::array<Row, 3> rows = {{
        {"mixed", {{u"a", false}, {u"b", true}, {u"c", false}, {u"d", true}, {u"e", true}}, {u"b", u"d", u"e"}},
        {"all critical", {{u"a", true}, {u"b", true}, {u"c", true}}, {u"a", u"b", u"c"}},
        {"none critical", {{u"a", false}, {u"b", false}}, {}},
    }};
    // All files are missing, so every entry stays. Only the leading critical part is compared; the
    // order of the rest is left unchecked. For "none critical" only the size is checked.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        std::vector<File> list;
        for (const auto& [path, critical] : row.entries) {
            File f = entry(path, "x");
            f.critical = critical;
            list.push_back(f);
        }
        thread->verifyFiles(list, 1, kCheckedUpTo);
        list.pop_back();
        ASSERT_EQ(list.size(), row.entries.size());
        const std::vector<std::u16string> got = paths(list);
        EXPECT_EQ(std::vector<std::u16string>(got.begin(), got.begin() + long(row.order.size())), row.order);
    }
}

// The socket can be neither hashed nor read as a file, so a box would appear if the size-0 entry
// were examined. The expected two rows are missing.txt and the end row: same.txt matches and is
// dropped.
TEST_F(VerifyTest, ManifestEntryOfSizeZeroIsPassedOverAndRemoved)
{
    // Its path is a socket: examining it would show hashFile's box.
    const int sock = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strcpy(address.sun_path, "empty.sock");
    ASSERT_EQ(bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    dir.write("same.txt", "content");

    std::vector<File> list = {
        entry(u"empty.sock", "", 0), entry(u"missing.txt", "content"), entry(u"same.txt", "content")};
    thread->verifyFiles(list, 0, kCheckedUpTo);
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].path, u"missing.txt");
    EXPECT_TRUE(host.boxes().empty());
    close(sock);
}

// A path that cannot be opened as a file gives exactly one box, with the path as text and "6" as
// caption. The entry is kept for download.
TEST_F(VerifyTest, FileThatCannotBeOpenedIsReportedAndFetched)
{
    const int sock = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strcpy(address.sun_path, "locked.dat");
    ASSERT_EQ(bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);

    std::vector<File> list = {entry(u"locked.dat", "content")};
    thread->verifyFiles(list, 0, kCheckedUpTo);
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].path, u"locked.dat");
    const auto boxes = host.boxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, u"locked.dat");
    EXPECT_EQ(boxes[0].caption, u"6");
    close(sock);
}

// Once terminated, verifyFiles does nothing: the critical "a" stays second, no end row is added
// and nothing is logged.
TEST_F(VerifyTest, TerminatedThreadLeavesTheListUnchanged)
{
    std::vector<File> list = {entry(u"b", "x"), entry(u"a", "x")};
    list[1].critical = true;
    thread->Terminate();
    thread->verifyFiles(list, 1, kCheckedUpTo);
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].path, u"b");
    EXPECT_TRUE(window.log.entries().empty());
}

// Verification on the update thread while the test thread serves the main thread:
// bar updates arrive queued and synchronously, and the bar ends on the entry count.
TEST_F(VerifyTest, BarFollowsTheClaimsOnTheMainThread)
{
    constexpr int kFiles = 200;
    std::vector<File> list;
    for (int i = 0; i < kFiles; ++i) {
        const std::string name = "f" + std::to_string(i);
        dir.write(name, name);
        // Every third file (i = 0, 3, …, 198) has a stale hash: 67 entries, which is (200 + 2) /
        // 3. The size stays at 100, so this full check is expected to judge by hash alone.
        list.push_back(entry(std::u16string(name.begin(), name.end()), i % 3 == 0 ? "stale" : name));
    }
    thread->checkerCount = 4;
    PumpedMainThread mainLoop;
    std::atomic<bool> done{false};
    std::thread update([&] {
        thread->verifyFiles(list, 0, kCheckedUpTo);
        done = true;
    });
    EXPECT_TRUE(mainLoop.pumpUntil([&] { return done.load(); }));
    update.join();

    EXPECT_EQ(window.totalBar.Max(), kFiles);
    EXPECT_EQ(window.totalBar.positions().back(), kFiles);
    // Every bar call must come from the pumping test thread, never from the update thread or a
    // checker.
    for (std::thread::id caller : window.totalBar.callers())
        EXPECT_EQ(caller, std::this_thread::get_id());
    // 67 stale entries plus the end row.
    EXPECT_EQ(list.size(), size_t((kFiles + 2) / 3 + 1));
    EXPECT_EQ(window.statusLabel.caption(), u"");
}

// A quick check judges an entry in about a microsecond: the bar gets the claimed
// index a few times a second rather than once per claim, in the order of the claims,
// and still ends on the entry count.
TEST_F(VerifyTest, QuickCheckHandsTheBarAFewPositionsASecond)
{
    // Each entry's size equals its file's length and its stamp 1.0 is below kCheckedUpTo. The
    // quick check therefore keeps every file without hashing it, which makes each judgement very
    // fast.
    constexpr int kFiles = 3000;
    std::vector<File> list;
    for (int i = 0; i < kFiles; ++i) {
        const std::string name = "q" + std::to_string(i);
        dir.write(name, name);
        File f = entry(std::u16string(name.begin(), name.end()), name, int64_t(name.size()));
        f.timestamp = 1.0;
        list.push_back(f);
    }
    for (unsigned checkers : {1u, 4u}) {
        SCOPED_TRACE(checkers);
        // A fresh window and thread per checker count, so the recorded positions belong to this
        // run only.
        RecordingWindow recorded;
        auto quick = recorded.makeThread();
        quick->checkerCount = checkers;
        std::vector<File> work = list;
        PumpedMainThread mainLoop;
        std::atomic<bool> done{false};
        const auto start = std::chrono::steady_clock::now();
        std::thread update([&] {
            quick->verifyFiles(work, 1, kCheckedUpTo);
            done = true;
        });
        EXPECT_TRUE(mainLoop.pumpUntil([&] { return done.load(); }));
        update.join();
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

        // Nothing is to be fetched, so the list ends empty with no end row.
        EXPECT_TRUE(work.empty());
        const std::vector<int64_t> positions = recorded.totalBar.positions();
        ASSERT_FALSE(positions.empty());
        EXPECT_EQ(positions.back(), kFiles);
        // Positions must never go back, although several checkers claim entries concurrently.
        EXPECT_TRUE(std::is_sorted(positions.begin(), positions.end()));
        // Position 0 from the start of the check, the claims' reports, the last one.
        const double reports = 2 + (seconds + 1) * ClaimReport::reportsPerSecond;
        EXPECT_LE(double(positions.size()), reports) << seconds << " s";
    }
}

// Many checkers racing for a few entries, many times: each entry is judged once.
TEST_F(VerifyTest, RepeatedRunsGiveTheSameResult)
{
    // Even-indexed entries have local files with matching content; odd ones are missing. Sizes are
    // i + 1, so the bytes to fetch are those of the odd entries.
    std::vector<File> reference;
    for (int i = 0; i < 40; ++i) {
        const std::string name = "r" + std::to_string(i);
        if (i % 2 == 0)
            dir.write(name, name);
        reference.push_back(entry(std::u16string(name.begin(), name.end()), name, i + 1));
    }
    thread->checkerCount = 8;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // At most 100 runs, cut short once 10 seconds have passed.
    for (int run = 0; run < 100 && std::chrono::steady_clock::now() < deadline; ++run) {
        std::vector<File> list = reference;
        thread->verifyFiles(list, 0, kCheckedUpTo);
        // The 20 missing entries plus the end row.
        ASSERT_EQ(list.size(), 21u) << "run " << run;
        int64_t sum = 0;
        // The sum is 2 + 4 + … + 40 = 420. A missed or doubly judged entry would change this
        // total.
        for (int i = 1; i < 40; i += 2)
            sum += i + 1;
        ASSERT_EQ(thread->bytesToDownload, sum) << "run " << run;
    }
}

} // namespace
