// The transfer pipeline driven directly: chunk splits, failures, texts, helpers.

#include "engine/DownloaderThread.h"
#include "engine/support/TransferFixture.h"
#include "engine/support/UiRecorder.h"
#include "platform/Text.h"
#include "support/Run.h"
#include "support/TempDir.h"
#include "support/TestHost.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <bzlib.h>
#include <fcntl.h>
#include <malloc.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <functional>
#include <limits>

namespace fs = std::filesystem;
using ::testing::ElementsAre;

namespace {

// Drives the thread's callbacks directly, with the test's folder as the game folder. The
// launcher's own name is set to "launcher", which the own-file and size tests rely on.
class TransferTest : public ThreadInFolderTest
{
protected:
    TransferTest() { thread->ownFileName = u"launcher"; }

    // Feeds the reply cut at `cuts`; returns the first result that was not the chunk's size.
    size_t feedSplit(std::string_view reply, std::vector<size_t> cuts)
    {
        // The final cut at the reply's end makes the last chunk run to the end. Cuts at or before
        // the previous one are skipped, so no empty chunk is fed. Cuts {1, 2, 3, 5, 9} on a
        // 100-byte reply give chunks of 1, 1, 1, 2, 4 and 91 bytes.
        cuts.push_back(reply.size());
        size_t from = 0;
        for (size_t to : cuts) {
            if (to <= from)
                continue;
            const size_t n = to - from;
            const size_t result = feed(*thread, reply.substr(from, n));
            // A count short of the chunk's size is how the callback asks curl to abort, so feeding
            // stops at the first one.
            if (result != n)
                return result;
            from = to;
        }
        return reply.size();
    }
};

// ----------------------------------------------------------- chunk splits

struct SplitCase
{
    const char* name;
    // Cut positions, given the reply and the end offset of each stream in it.
    std::function<std::vector<size_t>(const std::string&, const std::vector<size_t>&)> cuts;
};

// Every case must decode to the same files as feeding the reply whole.
const std::array<SplitCase, 6> splits = {{
    {"whole reply in one chunk", [](const std::string&, const std::vector<size_t>&) { return std::vector<size_t>{}; }},
    {"one byte at a time",
        [](const std::string& reply, const std::vector<size_t>&) {
            std::vector<size_t> cuts;
            for (size_t i = 1; i < reply.size(); ++i)
                cuts.push_back(i);
            return cuts;
        }},
    {"stream header split over chunks",
        [](const std::string&, const std::vector<size_t>&) {
            return std::vector<size_t>{1, 2, 3, 5, 9};
        }},
    {"end of one stream and start of the next in one chunk",
        [](const std::string&, const std::vector<size_t>& ends) {
            // This gives one 10-byte chunk holding the last 4 bytes of the first stream and the
            // first 6 of the second, and a 2-byte chunk straddling the second end. At least two
            // streams are needed.
            return std::vector<size_t>{ends[0] - 4, ends[0] + 6, ends[1] - 1, ends[1] + 1};
        }},
    {"cut exactly at the stream ends", [](const std::string&, const std::vector<size_t>& ends) { return ends; }},
    {"odd chunk size",
        [](const std::string& reply, const std::vector<size_t>&) {
            std::vector<size_t> cuts;
            // Chunks of 4093 bytes; since 4093 is odd, no power of two is a multiple of it.
            for (size_t i = 4093; i < reply.size(); i += 4093)
                cuts.push_back(i);
            return cuts;
        }},
}};

TEST_F(TransferTest, EverySplitOfTheReplyDecodesAsTheWholeReply)
{
    // The skipped entry has size 0 in the list and no stream in the reply. The 10-byte entry makes
    // a stream far shorter than the others.
    const std::vector<Entry> entries = {
        {u"a.txt", gameData(150'000, 1)},
        {u"skip\\me.txt", "never fetched", true},
        {u"sub\\b.bin", gameData(10, 2)},
        {u"c.dat", gameData(70'000, 3)},
    };
    const std::string reply = replyFor(entries);
    std::vector<size_t> ends;
    size_t end = 0;
    // End offsets accumulate over the streams actually sent: stream sizes s0, s2 and s3 give {s0,
    // s0+s2, s0+s2+s3}.
    for (const Entry& e : entries)
        if (!e.needsNothing)
            ends.push_back(end += bz(e.content).size());

    for (const SplitCase& split : splits) {
        SCOPED_TRACE(split.name);
        // Output from the previous split is removed, so each split's files are checked on their
        // own.
        fs::remove_all("sub");
        fs::create_directory("sub");
        fs::remove("a.txt");
        fs::remove("c.dat");
        std::vector<File> list = makeList(entries);
        startPhase(*thread, list);

        EXPECT_EQ(feedSplit(reply, split.cuts(reply, ends)), reply.size());

        EXPECT_TRUE(host.boxes().empty());
        EXPECT_EQ(readFile("a.txt"), entries[0].content);
        EXPECT_EQ(readFile("sub/b.bin"), entries[2].content);
        EXPECT_EQ(readFile("c.dat"), entries[3].content);
        // Neither the skipped entry nor its folder was created.
        EXPECT_FALSE(fs::exists("skip"));
        // After the last stream, current rests on the terminating record and no file is left open.
        EXPECT_EQ(thread->current, &list.back());
        EXPECT_FALSE(thread->file.isOpen());
        EXPECT_EQ(thread->bytesReceived, int64_t(reply.size()));
        EXPECT_EQ(window.statusLabel.caption(), u"Downloading c.dat");
        EXPECT_EQ(window.statusLabel.Tag(), -4);
        EXPECT_TRUE(window.downloadLabel.visible());
        // The size line shows the whole reply as received, against the phase's total.
        EXPECT_EQ(window.downloadLabel.caption(), formatTransferSize(int64_t(reply.size()), thread->bytesToDownload));
        EXPECT_EQ(window.totalBar.positions().back(), int64_t(reply.size()));
    }
}

// ----------------------------------------------------------- failures that abort

struct AbortCase
{
    const char* name;
    std::function<void(const TempDir&)> prepare;
    std::vector<Entry> entries;
    std::function<std::string(std::string)> reply; // from the list's reply
    std::u16string text;                           // empty: the reply itself
    std::u16string caption;
    platform::MessageIcon icon;
};

// XORs 8 bytes from the middle of the reply with 0x5a. This damages the compressed data while
// leaving the stream's header intact.
std::string flipMiddle(std::string reply)
{
    for (size_t i = reply.size() / 2; i < reply.size() / 2 + 8; ++i)
        reply[i] = static_cast<char>(reply[i] ^ 0x5a);
    return reply;
}

const auto noPreparation = [](const TempDir&) {};
const auto unchanged = [](std::string reply) { return reply; };
const std::u16string fileInUse = EnglishTexts().Strings(16);

// Captions give the error code: 20 for ENOTDIR, 21 for EISDIR and 28 for ENOSPC from /dev/full. A
// failure at the first entry shows fileInUse with an error icon, while a later entry shows its own
// path. The two /dev/full texts record how much was being written: the whole 1000-byte file at the
// stream's end, or one full 65536-byte buffer inside a larger stream.
const std::array<AbortCase, 9> aborts = {{
    {"corrupt bzip2 data", noPreparation, {{u"a.txt", gameData(5000, 4)}}, flipMiddle, u"", u"BZ_Error: -4", kNoIcon},
    {"extra bytes after the last stream", noPreparation, {{u"a.txt", "hello"}},
        [](std::string reply) { return reply + "trailing"; }, u"", u"BZ_Error: -2", kNoIcon},
    {"first file where a folder should be", [](const TempDir& d) { d.write("dir", "a file"); }, {{u"dir\\a.txt", "x"}},
        unchanged, fileInUse, u"20", platform::MessageIcon::Error},
    {"later file where a folder should be", [](const TempDir& d) { d.write("dir", "a file"); },
        {{u"a.txt", "first"}, {u"dir\\b.txt", "second"}}, unchanged, u"dir\\b.txt", u"20", kNoIcon},
    {"folder at the first entry's path", [](const TempDir& d) { d.write("dir/inside", "kept"); }, {{u"dir", "x"}},
        unchanged, fileInUse, u"21", platform::MessageIcon::Error},
    {"folder at a later entry's path", [](const TempDir& d) { d.write("dir/inside", "kept"); },
        {{u"a.txt", "first"}, {u"dir", "second"}}, unchanged, u"dir", u"21", kNoIcon},
    {"path leaving the game folder", noPreparation, {{u"..\\escaped.txt", "x"}}, unchanged, u"..\\escaped.txt",
        u"Path outside the game folder", platform::MessageIcon::Error},
    {"write refused at a stream end", [](const TempDir& d) { fs::create_symlink("/dev/full", d / "full.bin"); },
        {{u"full.bin", std::string(1000, 'x')}}, unchanged, u"n = 0, sizeof(buffer) - strm.avail_out = 1000", u"28",
        platform::MessageIcon::Error},
    {"write refused inside a stream", [](const TempDir& d) { fs::create_symlink("/dev/full", d / "full.bin"); },
        {{u"full.bin", gameData(100'000, 5)}}, unchanged, u"n = 0, sizeof(buffer) - strm.avail_out = 65536", u"28",
        platform::MessageIcon::Error},
}};

TEST_F(TransferTest, EachFailureShowsItsBoxAndAbortsTheTransfer)
{
    for (const AbortCase& c : aborts) {
        SCOPED_TRACE(c.name);
        // Each case gets its own game folder, so prepared files never carry over. The escape check
        // looks in that folder's parent.
        TempDir game;
        WorkingDirectory inGame(game.path());
        host.clear();
        c.prepare(game);
        std::vector<File> list = makeList(c.entries);
        startPhase(*thread, list);
        const std::string reply = c.reply(replyFor(c.entries));

        // Returning 0 aborts the transfer at once, whatever the failure.
        EXPECT_EQ(feed(*thread, reply), 0u);

        const auto boxes = host.boxes();
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].text, c.text.empty() ? platform::utf8ToUtf16(reply) : c.text);
        EXPECT_EQ(boxes[0].caption, c.caption);
        EXPECT_EQ(boxes[0].icon, c.icon);
        EXPECT_FALSE(fs::exists(game.path().parent_path() / "escaped.txt"));
        // Where a folder stood at an entry's path, the file inside it must survive.
        if (fs::is_directory(game / "dir")) {
            EXPECT_EQ(readFile("dir/inside"), "kept");
        }
        // Called before the next case reuses the same thread.
        thread->abandonTransfer();
    }
}

TEST_F(TransferTest, DigestMismatchIsReportedAndTheTransferGoesOn)
{
    const std::vector<Entry> entries = {{u"a.txt", "alpha"}, {u"b.txt", "beta"}};
    std::vector<File> list = makeList(entries);
    // Flipping one bit of a's expected digest leaves its stream valid but its check failing.
    list[0].hash[0] ^= 1;
    startPhase(*thread, list);
    const std::string reply = replyFor(entries);
    // A mismatch shows a box captioned with the path, but nothing is aborted: both files are
    // written and the full count is returned.
    EXPECT_EQ(feed(*thread, reply), reply.size());
    const auto boxes = host.boxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, u"Hashes mismatch!");
    EXPECT_EQ(boxes[0].caption, u"a.txt");
    EXPECT_EQ(boxes[0].icon, platform::MessageIcon::Error);
    EXPECT_EQ(readFile("a.txt"), "alpha");
    EXPECT_EQ(readFile("b.txt"), "beta");
}

TEST_F(TransferTest, TextInsteadOfTheFirstStreamKeepsTheReplyAndANewRequestStartsOver)
{
    const std::vector<Entry> entries = {{u"a.txt", "alpha"}, {u"b.txt", "beta"}};
    std::vector<File> list = makeList(entries);
    startPhase(*thread, list);
    const std::string missing = "Missing a.txt.bz2";
    // The text is not a bzip2 stream. Decoding stops with BZ_DATA_ERROR_MAGIC, the reply is kept
    // in lastReply, and no box is shown. a.txt has already been created, but no byte counts as
    // received.
    EXPECT_EQ(feed(*thread, missing), 0u);
    EXPECT_EQ(thread->bzError, BZ_DATA_ERROR_MAGIC);
    EXPECT_EQ(lastReply, u"Missing a.txt.bz2");
    EXPECT_EQ(thread->bytesReceived, 0);
    EXPECT_TRUE(host.boxes().empty());
    EXPECT_TRUE(fs::exists("a.txt"));

    // A fresh reply for the same list is decoded from the first entry, replacing the empty a.txt.
    const std::string reply = replyFor(entries);
    EXPECT_EQ(feed(*thread, reply), reply.size());
    EXPECT_EQ(readFile("a.txt"), "alpha");
    EXPECT_EQ(readFile("b.txt"), "beta");
    EXPECT_TRUE(host.boxes().empty());
}

TEST_F(TransferTest, TextMidListAbortsAtThatEntryAndTheNextRequestContinuesIt)
{
    const std::vector<Entry> entries = {{u"a.txt", gameData(3000, 6)}, {u"b.txt", "beta"}, {u"c.txt", "gamma"}};
    std::vector<File> list = makeList(entries);
    startPhase(*thread, list);
    const std::string first = bz(entries[0].content);
    const std::string chunk = first + "Missing b.txt.bz2";
    // The first stream decodes and a.txt is complete. The text then stops decoding at b, so
    // current stays on list[1] and the next reply only needs to begin with b's stream.
    EXPECT_EQ(feed(*thread, chunk), 0u);
    EXPECT_EQ(thread->bzError, BZ_DATA_ERROR_MAGIC);
    EXPECT_EQ(lastReply, platform::utf8ToUtf16(chunk)) << "the whole chunk is kept";
    EXPECT_EQ(thread->bytesReceived, int64_t(first.size())) << "only the bytes consumed before the text count";
    EXPECT_EQ(thread->current, &list[1]);
    EXPECT_EQ(readFile("a.txt"), entries[0].content);

    const std::string rest = bz(entries[1].content) + bz(entries[2].content);
    EXPECT_EQ(feed(*thread, rest), rest.size());
    EXPECT_EQ(readFile("b.txt"), "beta");
    EXPECT_EQ(readFile("c.txt"), "gamma");
    EXPECT_EQ(thread->current, &list.back());
    EXPECT_TRUE(host.boxes().empty());
}

// Only an exact, case-sensitive match of ownFileName as the first entry is written as
// launcher.new. A match later in the list, or one differing in letter case, is written at its own
// path.
TEST_F(TransferTest, LauncherOwnFileAsFirstEntryIsWrittenBesideIt)
{
    struct Row
    {
        const char* name;
        std::vector<Entry> entries;
        std::vector<const char*> written;
    };
    const std::array<Row, 3> rows = {{
        {"own name first: .new", {{u"launcher", "new build"}}, {"launcher.new"}},
        {"other letter case: the path itself", {{u"Launcher", "new build"}}, {"Launcher"}},
        {"own name later in the list: the path itself", {{u"a.txt", "a"}, {u"launcher", "new build"}},
            {"a.txt", "launcher"}},
    }};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        TempDir game;
        WorkingDirectory inGame(game.path());
        std::vector<File> list = makeList(row.entries);
        startPhase(*thread, list);
        const std::string reply = replyFor(row.entries);
        EXPECT_EQ(feed(*thread, reply), reply.size());
        std::vector<std::string> names;
        // The folder's listing is sorted, so the check does not depend on directory order.
        for (const auto& e : fs::directory_iterator(game.path()))
            names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        EXPECT_EQ(names, std::vector<std::string>(row.written.begin(), row.written.end()));
    }
}

TEST_F(TransferTest, AStatusTextWithAPlaceholderTakesThePathInItsPlace)
{
    // A language whose only text is the downloading one, with a placeholder. Every other index
    // gives an empty string.
    struct SecondLanguage : TextsPort
    {
        std::u16string Strings(int index) const override { return index == textDownloading ? u"تحميل %s" : u""; }
    } second;
    thread->texts = &second;
    const std::vector<Entry> entries = {{u"a.txt", gameData(100'000, 9)}, {u"b.txt", "beta"}};
    std::vector<File> list = makeList(entries);
    startPhase(*thread, list);
    const std::string reply = replyFor(entries);
    // Feeding half of a's stream leaves decoding inside a.txt, so the label must already name it
    // before its stream ends.
    const size_t half = bz(entries[0].content).size() / 2;

    EXPECT_EQ(feed(*thread, reply.substr(0, half)), half);
    EXPECT_EQ(window.statusLabel.caption(), u"تحميل a.txt");
    EXPECT_EQ(feed(*thread, reply.substr(half)), reply.size() - half);
    EXPECT_EQ(window.statusLabel.caption(), u"تحميل b.txt");
    EXPECT_EQ(window.statusLabel.Tag(), -textDownloading);
}

// Only the launcher's own entry, fetched in a self-download, may have a size of -1 or 0. Its
// decoded output is bounded by selfSizeLimit instead. The 300,000-byte row goes past 200,000 and
// is refused, as is any game entry with no positive size. Each refusal shows a BZ_Error -4 box.
TEST_F(TransferTest, OnlyTheLaunchersOwnEntryMayComeWithoutASizeAndItsStreamIsStillBounded)
{
    thread->selfSizeLimit = 200'000;
    struct Row
    {
        const char* name;
        bool selfDownload;
        std::u16string path;
        int64_t size; // in the list, whatever the content's length
        size_t contentSize;
        bool accepted;
        const char* written; // the file that holds the content when accepted
    };
    const std::array<Row, 5> rows = {{
        {"launcher entry without a size", true, u"launcher", -1, 150'000, true, "launcher.new"},
        {"launcher entry of size 0", true, u"launcher", 0, 150'000, true, "launcher.new"},
        {"launcher entry without a size, decoding past the bound", true, u"launcher", -1, 300'000, false, nullptr},
        {"game entry with a negative size", false, u"a.txt", -1, 10, false, nullptr},
        // Verification leaves entries of size 0 out; one that came through anyway
        // is refused, as is one of a negative size.
        {"game entry of size 0", false, u"a.txt", 0, 10, false, nullptr},
    }};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        TempDir game;
        WorkingDirectory inGame(game.path());
        host.clear();
        const std::string content = gameData(row.contentSize, 8);
        std::vector<File> list = makeList({{row.path, content}});
        // The size written by makeList is replaced with the row's size.
        list[0].size = row.size;
        startPhase(*thread, list);
        thread->selfDownload = row.selfDownload;
        const std::string reply = bz(content);

        const size_t result = feed(*thread, reply);
        // The thread is reset before the results are checked, so a failing expectation cannot
        // leave the next row with an open transfer or selfDownload still set.
        thread->abandonTransfer();
        thread->selfDownload = false;

        if (row.accepted) {
            EXPECT_EQ(result, reply.size());
            EXPECT_TRUE(host.boxes().empty());
            EXPECT_EQ(readFile(row.written), content);
            continue;
        }
        EXPECT_EQ(result, 0u);
        const auto boxes = host.boxes();
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].caption, u"BZ_Error: -4");
        // Even a refused row must not leave a file larger than the bound.
        for (const auto& written : fs::directory_iterator(game.path()))
            EXPECT_LE(written.file_size(), 200'000u) << written.path();
    }
}

// A copy of a small program, running while the test tries to overwrite it.
class RunningExecutable
{
public:
    // Copies /bin/sleep and runs it for 30 seconds. While it runs, opening the copy for writing
    // fails with ETXTBSY.
    explicit RunningExecutable(const fs::path& copy)
    {
        fs::copy_file("/bin/sleep", copy);
        fs::permissions(copy, fs::perms::owner_all);
        const std::string path = copy.string();
        try {
            process_ = std::make_unique<ChildProcess>(std::vector<std::string>{path, "30"});
        } catch (const std::runtime_error&) {
            return;
        }
        // The executable is busy once the child has exec'd it.
        for (int i = 0; i < 200 && !busy(path); ++i)
            usleep(5000);
    }
    bool started() const { return process_ != nullptr; }

private:
    static bool busy(const std::string& path)
    {
        const int fd = ::open(path.c_str(), O_WRONLY);
        if (fd >= 0)
            ::close(fd);
        // A successful open means the file is not busy yet; that descriptor has already been
        // closed.
        return fd < 0 && errno == ETXTBSY;
    }
    std::unique_ptr<ChildProcess> process_;
};

TEST_F(TransferTest, RunningGameFileShowsTheFileInUseWarning)
{
    // Named game so that its busy copy, game.bin, is the entry the list tries to write.
    RunningExecutable game(dir / "game.bin");
    ASSERT_TRUE(game.started());
    const std::vector<Entry> entries = {{u"game.bin", "new game"}};
    std::vector<File> list = makeList(entries);
    startPhase(*thread, list);
    EXPECT_EQ(feed(*thread, replyFor(entries)), 0u);
    const auto boxes = host.boxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, fileInUse);
    EXPECT_EQ(boxes[0].caption, u"26"); // ETXTBSY
    EXPECT_EQ(boxes[0].icon, platform::MessageIcon::Error);
}

// Builds about 48 MiB of output and measures the heap after each 16 KiB chunk. Growth must stay
// under 8 MiB, so the decoded output is never held in memory whole.
TEST_F(TransferTest, DecoderMemoryDoesNotGrowWithTheFileSize)
{
    // 48 MiB of output from a reply fed in small chunks; the heap in use is
    // sampled after every chunk.
    std::string content;
    // Each line is "line N" plus 1000 letters and a newline, so it compresses well and gives many
    // output buffers per chunk.
    for (int line = 0; content.size() < (48u << 20); ++line)
        content += "line " + std::to_string(line) + std::string(1000, char('a' + line % 26)) + "\n";
    const std::vector<Entry> entries = {{u"big.pak", content}};
    std::vector<File> list = makeList(entries);
    const std::string reply = replyFor(entries);
    // The content is released before the baseline is taken, leaving only the compressed reply in
    // memory.
    content.clear();
    content.shrink_to_fit();
    startPhase(*thread, list);

    const size_t before = mallinfo2().uordblks;
    size_t peak = before;
    for (size_t at = 0; at < reply.size(); at += 16384) {
        // substr clamps the last chunk to whatever remains of the reply.
        const std::string_view chunk = std::string_view(reply).substr(at, 16384);
        ASSERT_EQ(feed(*thread, chunk), chunk.size());
        peak = std::max(peak, mallinfo2().uordblks);
    }
    // The written size must equal the list's size, which makeList set from the content's length.
    EXPECT_EQ(fs::file_size("big.pak"), uint64_t(list[0].size));
    EXPECT_TRUE(host.boxes().empty());
    EXPECT_LT(peak - before, size_t(8) << 20) << "heap grew by " << (peak - before) << " bytes";
}

// ----------------------------------------------------------- manifest request

TEST_F(TransferTest, ContentLengthHeaderSetsBothBars)
{
    // Only "Content-Length", in exactly that case, with or without a blank after the colon, sets
    // both bars: position 0 and maximum equal to the value. Other headers change nothing. Every
    // line is still consumed whole.
    struct Row
    {
        const char* name;
        std::string line;
        std::vector<std::string> log;
    };
    const std::array<Row, 4> rows = {{
        {"content length", "Content-Length: 2500000\r\n",
            {"fileBar.Position=0", "fileBar.Max=2500000", "totalBar.Position=0", "totalBar.Max=2500000"}},
        {"no blank after the colon", "Content-Length:12\r\n",
            {"fileBar.Position=0", "fileBar.Max=12", "totalBar.Position=0", "totalBar.Max=12"}},
        {"other letter case is another header", "content-length: 99\r\n", {}},
        {"another header", "Content-Type: text/xml\r\n", {}},
    }};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        window.log.clear();
        std::string line = row.line;
        EXPECT_EQ(TDownloaderThread::onHeader(line.data(), 1, line.size(), thread.get()), line.size());
        EXPECT_EQ(window.log.entries(), row.log);
    }
}

TEST_F(TransferTest, ManifestDataIsKeptWithItsSizeLine)
{
    // The total bar's maximum becomes the size line's "of" value. Moving the interval start back
    // one counterFrequency of ticks means the first chunk already closes an interval, so the
    // labels update at once.
    window.totalBar.SetMax(2'500'000);
    thread->intervalStart = performanceCounter() - thread->counterFrequency;
    std::string part1 = std::string(1'200'000, 'x');
    std::string part2 = "<files/>";
    EXPECT_EQ(TDownloaderThread::onManifestData(part1.data(), 1, part1.size(), thread.get()), part1.size());
    // 1,200,000 bytes against a maximum of 2,500,000 is shown with one decimal, without a
    // percentage.
    EXPECT_EQ(window.downloadLabel.caption(), u"1.2 MB of 2.5 MB");
    EXPECT_EQ(TDownloaderThread::onManifestData(part2.data(), 1, part2.size(), thread.get()), part2.size());
    // Both parts are kept in arrival order, and the file bar's last position is their total size.
    EXPECT_EQ(*thread->manifestBuffer, part1 + part2);
    EXPECT_EQ(window.fileBar.positions().back(), int64_t(part1.size() + part2.size()));
    EXPECT_THAT(narrow(window.speedLabel.caption()), ::testing::EndsWith("/s"));
}

// ----------------------------------------------------------- texts

TEST(TransferTextTest, SpeedText)
{
    struct Row
    {
        double speed;
        const char16_t* text;
    };
    // Below 1000 the speed is in whole bytes, so 999.6 rounds to "1000 B/s". From 1000 it is in
    // whole KB, so 999,999 shows "1000 KB/s". From 1,000,000 it is in MB with one decimal. NaN
    // fails every comparison and lands in the MB form.
    const std::array<Row, 8> rows = {{
        {0, u"0 B/s"},
        {999.4, u"999 B/s"},
        {999.6, u"1000 B/s"},
        {1000, u"1 KB/s"},
        {999'999, u"1000 KB/s"},
        {1'000'000, u"1.0 MB/s"},
        {12'345'678, u"12.3 MB/s"},
        {std::numeric_limits<double>::quiet_NaN(), u"nan MB/s"},
    }};
    for (const Row& row : rows)
        EXPECT_EQ(formatSpeed(row.speed), row.text) << row.speed;
}

TEST(TransferTextTest, SizeText)
{
    struct Row
    {
        int64_t received;
        int64_t toDownload;
        const char16_t* text;
    };
    // MB are whole and GB take one decimal. The switch to GB happens only above 1,000,000,000, so
    // exactly 1e9 still shows "1000 MB". The percentage is received over total with no cap, so 150
    // of 100 gives 150%. A total of zero or less shows 0%.
    const std::array<Row, 7> rows = {{
        {0, 5'000'000, u"0 MB of 5 MB (0%)"}, {1'000'000'000, 2'000'000'000, u"1000 MB of 2.0 GB (50%)"},
        {1'000'000'001, 2'000'000'000, u"1.0 GB of 2.0 GB (50%)"}, {999'999, 1'000'000'000, u"1 MB of 1000 MB (0%)"},
        {300, 0, u"0 MB of 0 MB (0%)"}, {150, 100, u"0 MB of 0 MB (150%)"},
        {2'000'000, -1, u"2 MB of 0 MB (0%)"}, // a launcher entry without a size
    }};
    for (const Row& row : rows)
        EXPECT_EQ(formatTransferSize(row.received, row.toDownload), row.text) << row.received;
}

// ----------------------------------------------------------- helpers

TEST(TransferHelperTest, CompressBufferRoundTrips)
{
    // An empty buffer, a batch-style list of names, and 300,000 bytes of game data.
    for (const std::string& source : {std::string(), std::string("a.txt.bz2*b\\c.txt.bz2"), gameData(300'000, 7)}) {
        const std::string packed = compressBuffer(source.data(), unsigned(source.size()), 9, 0, 0);
        // One spare byte keeps the buffer non-empty for the empty source; length is then cut to
        // what was actually decoded.
        std::string unpacked(source.size() + 1, '\0');
        unsigned length = unsigned(unpacked.size());
        ASSERT_EQ(BZ2_bzBuffToBuffDecompress(
                      unpacked.data(), &length, const_cast<char*>(packed.data()), unsigned(packed.size()), 0, 0),
            BZ_OK);
        unpacked.resize(length);
        EXPECT_EQ(unpacked, source);
    }
}

TEST(TransferHelperTest, HashFile)
{
    TestHost host;
    TempDir dir;
    WorkingDirectory cwd(dir.path());
    dir.write("empty", "");
    dir.write("sub/data.bin", "game data");
    // A Unix socket named "socket" in the working folder: a path that exists but cannot be opened
    // as a file.
    const int sock = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strcpy(address.sun_path, "socket");
    ASSERT_EQ(bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);

    struct Row
    {
        const char16_t* path;
        bool ok;
        std::string content;
        const char16_t* caption;
    };
    // A failure shows a box with the path as its text and the error code as its caption, with no
    // icon. Code 2 is ENOENT.
    const std::array<Row, 5> rows = {{
        {u"empty", true, "", nullptr}, {u"sub", false, "", u"21"}, // a folder: EISDIR
        {u"sub\\data.bin", true, "game data", nullptr}, {u"missing.bin", false, "", u"2"},
        {u"socket", false, "", u"6"}, // a socket cannot be opened: ENXIO
    }};
    for (const Row& row : rows) {
        SCOPED_TRACE(narrow(row.path));
        host.clear();
        std::array<uint8_t, 16> md{};
        EXPECT_EQ(hashFile(row.path, md), row.ok);
        if (row.ok) {
            EXPECT_EQ(md, md5Of(row.content));
            EXPECT_TRUE(host.boxes().empty());
            continue;
        }
        const auto boxes = host.boxes();
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].text, row.path);
        EXPECT_EQ(boxes[0].caption, row.caption);
        EXPECT_EQ(boxes[0].icon, kNoIcon);
    }
    close(sock);
}

} // namespace

namespace {

// A fast transfer of many chunks hands its progress over a few times a second,
// not once per chunk, and the chunk that completes the list shows the final values.
TEST_F(TransferTest, ProgressOfManyChunksIsHandedOverAFewTimesASecond)
{
    // Two files, and a reply cut into 1024-byte chunks, give well over a hundred chunks.
    const std::vector<Entry> entries = {{u"a.txt", gameData(400'000, 11)}, {u"b.txt", gameData(300'000, 12)}};
    const std::string reply = replyFor(entries);
    std::vector<File> list = makeList(entries);
    startPhase(*thread, list);
    std::vector<size_t> cuts;
    for (size_t at = 1024; at < reply.size(); at += 1024)
        cuts.push_back(at);
    const auto began = std::chrono::steady_clock::now();
    EXPECT_EQ(feedSplit(reply, cuts), reply.size());
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();

    EXPECT_EQ(readFile("b.txt"), entries[1].content);
    const std::vector<int64_t> positions = window.totalBar.positions();
    EXPECT_GT(cuts.size(), 100u);
    // The bar may move about four times for each second the feeding took, plus a slack of four.
    // The last move must show the whole reply.
    EXPECT_LE(positions.size(), 3 + static_cast<size_t>(4 * seconds + 1)) << cuts.size() << " chunks";
    ASSERT_FALSE(positions.empty());
    EXPECT_EQ(positions.back(), int64_t(reply.size()));
    EXPECT_EQ(window.statusLabel.caption(), u"Downloading b.txt");
}

} // namespace
