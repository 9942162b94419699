// The download phase: request addresses and bodies, how entries are grouped into
// requests (checked on the requests update-server received), and its failures.

#include "engine/DownloadPhase.h"
#include "engine/update/RunHarness.h"

#include <bzlib.h>

#include <gmock/gmock.h>

using namespace update_test;
using ::testing::ElementsAre;

namespace {

// Backslashes become slashes, characters outside the unreserved set are escaped byte by byte from
// UTF-8 (ä as %C3%A4, € as %E2%82%AC), and letters, digits, -._~ and slashes already present stay
// as they are.
TEST(DownloadRequestTest, LargeFileAddressKeepsSlashesAndEscapesTheRest)
{
    struct Case
    {
        std::u16string path;
        std::string encoded;
    };
    const std::vector<Case> cases = {
        {u"system\\Game Data.dat", "system/Game%20Data.dat"},
        {u"maps\\K\u00e4rte\\\u20ac.dat", "maps/K%C3%A4rte/%E2%82%AC.dat"},
        {u"a+b&c=d%e#f?.txt", "a%2Bb%26c%3Dd%25e%23f%3F.txt"},
        {u"Az09-._~", "Az09-._~"},
        {u"already/slashed", "already/slashed"},
    };
    const CurlHandle curl = makeCurlHandle();
    for (const Case& c : cases)
        EXPECT_EQ(encodeFilePath(curl.get(), c.path), c.encoded) << c.encoded;
}

// The names are joined with '*', each ending in .bz2; the test undoes the value with curl and
// bzip2 to show that it is the escaped compressed list, and that only unreserved characters and %
// remain.
TEST(DownloadRequestTest, BatchValueIsTheEscapedBzip2OfTheNames)
{
    const CurlHandle curl = makeCurlHandle();
    const std::string names = "data\\a b.dat.bz2*K\xC3\xA4rte.bz2*x.bz2";
    const std::string value = batchFilesValue(curl.get(), names);
    EXPECT_EQ(value.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-._~%"),
        std::string::npos);
    int length = 0;
    const CurlText raw(curl_easy_unescape(curl.get(), value.c_str(), static_cast<int>(value.size()), &length));
    // 4096 bytes is ample for this short list; decodedLength goes in as the buffer's size and
    // comes back as the decompressed length.
    std::string decoded(4096, '\0');
    unsigned decodedLength = static_cast<unsigned>(decoded.size());
    ASSERT_EQ(
        BZ2_bzBuffToBuffDecompress(decoded.data(), &decodedLength, raw.get(), static_cast<unsigned>(length), 0, 0),
        BZ_OK);
    decoded.resize(decodedLength);
    EXPECT_EQ(decoded, names);
}

TEST(DownloadRequestTest, FailureMessageTrimsAMissingReplyToThePath)
{
    const std::u16string hint = u"Path is case-sensitive - try to correct it.";
    // A reply of Missing plus any one separator gives the path without .bz2, and any other reply
    // is kept whole. Missing with nothing, or too little to hold .bz2, after it leaves an empty
    // path. The hint always follows on a new line.
    const std::vector<std::pair<std::u16string, std::u16string>> cases = {
        {u"Missing data\\a.txt.bz2", u"data\\a.txt\n" + hint},
        {u"Missing:x.bz2", u"x\n" + hint},
        {u"Service temporarily unavailable", u"Service temporarily unavailable\n" + hint},
        {u"", u"\n" + hint},
        {u"Missing", u"\n" + hint},
        {u"Missing a", u"\n" + hint},
    };
    for (const auto& [reply, message] : cases)
        EXPECT_EQ(batchFailureMessage(reply, hint), message) << narrow(reply);
}

class DownloadPhaseTest : public RunHarness
{
protected:
    static constexpr int64_t MiB = 1048576;
    // Sizes in MiB, one file each, named f0, f1, ... (compressible, so quick to publish).
    void writeSizes(const std::vector<int64_t>& sizes)
    {
        // Sizes are in bytes, so callers scale them with MiB; file i is filled with the letter 'a'
        // + i.
        for (size_t i = 0; i < sizes.size(); ++i)
            write("f" + std::to_string(i), std::string(static_cast<size_t>(sizes[i]), char('a' + i)));
    }
};

TEST_F(DownloadPhaseTest, EntriesAreGroupedIntoRequestsBySize)
{
    struct Case
    {
        const char* name;
        std::vector<int64_t> sizes;
        std::vector<std::string> requests;
    };
    // Worked grouping: a 10 MiB entry is fetched alone by GET, while 9 MiB goes into a batch. A
    // batch takes entries while its total is within the limit, so 9 + 9 MiB reaches the limit
    // exactly and still takes the 1-byte f2; 8 + 8 + 8 passes it, and f3 opens a new POST.
    const std::vector<Case> cases = {
        {"one small entry: a batch without a star", {100}, {"POST /download.php f0.bz2"}},
        {"10, 5 and 5 MiB", {10 * MiB, 5 * MiB, 5 * MiB}, {"GET /f0.bz2", "POST /download.php f1.bz2*f2.bz2"}},
        {"8, 8, 8 and 1 MiB", {8 * MiB, 8 * MiB, 8 * MiB, 1 * MiB},
            {"POST /download.php f0.bz2*f1.bz2*f2.bz2", "POST /download.php f3.bz2"}},
        {"only large entries", {10 * MiB, largeFileLimit + 1}, {"GET /f0.bz2", "GET /f1.bz2"}},
        {"exactly at the batch limit stays open", {9 * MiB, 9 * MiB, 1}, {"POST /download.php f0.bz2*f1.bz2*f2.bz2"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from empty folders and a fresh log, so files from the previous case
        // reach neither the manifest nor the game.
        fs::remove_all(source);
        fs::remove_all(out);
        fs::remove_all(game);
        fs::remove(log);
        fs::create_directories(game);
        writeSizes(c.sizes);
        publish(source, out);
        UpdateServer server(out, {}, log);
        RunOutcome o = start(server.url16());
        EXPECT_EQ(o.tag, textDownloadComplete) << boxesText(o);
        std::vector<std::string> requests = server.requests();
        // The first request received is the manifest's.
        requests.erase(requests.begin()); // the manifest
        EXPECT_EQ(requests, c.requests);
        // Each file must arrive whole, whichever way it was requested.
        for (size_t i = 0; i < c.sizes.size(); ++i)
            EXPECT_EQ(fs::file_size(game / ("f" + std::to_string(i))), static_cast<uintmax_t>(c.sizes[i]));
    }
}

// The sockets this process holds: a transfer handle keeps its connection open
// until it is released.
size_t openSockets()
{
    // Counts this process's descriptors whose link target starts with socket:, as Linux's /proc
    // shows them; a descriptor that vanishes during the walk gives an error code and an empty
    // target instead of an exception.
    size_t sockets = 0;
    for (const auto& fd : fs::directory_iterator("/proc/self/fd")) {
        std::error_code ec;
        if (fs::read_symlink(fd.path(), ec).string().starts_with("socket:"))
            ++sockets;
    }
    return sockets;
}

TEST_F(DownloadPhaseTest, HandlesAreReleasedWhenACallbackFails)
{
    writeSizes({10 * MiB, 100});
    publish(source, out);
    UpdateServer server(out);
    // The hook throws when an entry is written, so the run unwinds while a transfer handle is
    // still open.
    prepareThread = [](TDownloaderThread& thread) {
        thread.entryWritten = [](const File&, bool) { throw std::runtime_error("host refused the entry"); };
    };
    const size_t before = openSockets();
    RunOutcome o = start(server.url16());
    EXPECT_EQ(o.exceptions, std::vector<std::string>{"host refused the entry"});
    // The same socket count as before shows that the unwinding released the handles and their
    // connections.
    EXPECT_EQ(openSockets(), before);
}

TEST_F(DownloadPhaseTest, FolderThatCannotBeCreatedEndsThePhaseAsFailed)
{
    write("maps/first.dat", "first");
    publish(source, out);
    // A file named maps sits where the folder maps must be made; the TempDir is used only for its
    // write to this absolute path.
    TempDir().write(game / "maps", "a file where the folder belongs");
    UpdateServer server(out, {}, log);
    RunOutcome o = start(server.url16());
    EXPECT_EQ(o.exitCode, 0);
    EXPECT_EQ(o.tag, textCouldNotUpdate);
    ASSERT_EQ(o.boxes.size(), 1u) << boxesText(o);
    // The box names the folder, and its caption is the error number. Only the manifest was
    // requested, so the folder failure ends the run before any file is fetched, and dataDat() is
    // not written.
    EXPECT_EQ(o.boxes[0].text, u"maps");
    EXPECT_EQ(o.boxes[0].caption, u"17"); // EEXIST
    EXPECT_THAT(server.requests(), ElementsAre("GET /files.xml"));
    EXPECT_FALSE(fs::exists(dataDat()));
}

TEST_F(DownloadPhaseTest, FileInUseIsReportedAndThePhaseFails)
{
    write("game.bin", "new build");
    publish(source, out);
    // A folder in the place of the file: it cannot be created, as a running program.
    fs::create_directories(game / "game.bin");
    UpdateServer server(out);
    RunOutcome o = start(server.url16());
    EXPECT_EQ(o.exitCode, 0);
    // Two boxes, the file-in-use warning and then the download failure; the run still exits with
    // 0.
    ASSERT_EQ(o.boxes.size(), 2u) << boxesText(o);
    EXPECT_TRUE(o.boxes[0].text.starts_with(u"FILE IN USE!"));
    EXPECT_EQ(o.boxes[1].caption, u"Unable to download...");
    EXPECT_EQ(o.tag, textCouldNotUpdate);
}

TEST_F(DownloadPhaseTest, TruncatedCompressedCopyIsNotReportedComplete)
{
    write("a.txt", gameData(100'000, 7));
    write("b.txt", gameData(100'000, 8));
    publish(source, out);
    // The server's copy of b ends early: the reply is complete as far as HTTP goes.
    const std::string whole = readFile(out / "b.txt.bz2");
    // The copy now holds only the first half of the compressed file. The reply is whole as far as
    // HTTP goes, so only decompression can notice the loss.
    TempDir().write(out / "b.txt.bz2", whole.substr(0, whole.size() / 2));
    UpdateServer server(out);
    RunOutcome o = start(server.url16());
    EXPECT_EQ(o.exitCode, 0);
    EXPECT_EQ(o.tag, textCouldNotUpdate);
    ASSERT_FALSE(o.boxes.empty());
    EXPECT_EQ(o.boxes.back().caption, u"Unable to download...");
    // The last box names the file whose copy was cut, and dataDat() is not written, as the run did
    // not complete.
    EXPECT_EQ(o.boxes.back().text, u"b.txt");
    EXPECT_FALSE(fs::exists(dataDat()));
}

} // namespace
