// Stalled requests: a reply that brings nothing for the stall limit is aborted and
// asked for once more; a second stall fails the run as any failed request does.
// update-server's --stall-after holds the connection open without sending.

#include "engine/Manifest.h"
#include "engine/update/RunHarness.h"

#include <gmock/gmock.h>

using namespace update_test;
using ::testing::Contains;
using ::testing::ElementsAre;

namespace {

// Long enough that a busy machine never pauses a good transfer for so long.
constexpr auto kShortStall = std::chrono::milliseconds(2500);

// Fixture that publishes one file above largeFileLimit and two small ones under maps. The expected
// requests show that the large file is fetched alone with a GET, while the two small files share
// one POST batch. The game data comes from fixed seeds, so the published sizes, and every stall
// offset derived from them, are the same on every run.
class StallTest : public RunHarness
{
protected:
    const std::string big = gameData(largeFileLimit + 1, 1);
    const std::string a = gameData(200'000, 2);
    const std::string b = gameData(100'000, 3);

    StallTest()
    {
        // Every thread the harness builds is given the short limit, so a silent reply is cut after
        // 2.5 s and the run's duration stays bounded.
        prepareThread = [](TDownloaderThread& thread) { thread.stallLimit = kShortStall; };
        write("big.pak", big);
        write("maps/a.dat", a);
        write("maps/b.dat", b);
        publish(source, out);
    }
    // Size of the published .bz2 file, so stall points can be set as byte offsets into a reply.
    int64_t compressedSize(const std::string& path) const { return int64_t(fs::file_size(out / (path + ".bz2"))); }
    void expectInstalled()
    {
        EXPECT_EQ(gameFile("big.pak"), big);
        EXPECT_EQ(gameFile("maps/a.dat"), a);
        EXPECT_EQ(gameFile("maps/b.dat"), b);
    }
};

// Each case stalls exactly one request. That request must appear twice in the server's list, and
// the run must still finish with everything installed and no message box.
TEST_F(StallTest, OneStallIsSentOnceMoreAndTheRunCompletes)
{
    const std::string batchBoth = "POST /download.php maps\\a.dat.bz2*maps\\b.dat.bz2";
    struct Case
    {
        const char* name;
        std::vector<std::string> switches;
        std::vector<std::string> requests;
    };
    // "manifest" stalls files.xml after 50 bytes. The other two cases leave the fault to its
    // default target, and the expected lists show it hitting big.pak.bz2: once at half its
    // compressed size, and once at offset 0, before any byte arrives.
    const std::vector<Case> cases = {
        {"manifest", {"--stall-after", "50", "--fault-on", "manifest"},
            {"GET /files.xml", "GET /files.xml", "GET /big.pak.bz2", batchBoth}},
        {"large file, in its middle", {"--stall-after", std::to_string(compressedSize("big.pak") / 2)},
            {"GET /files.xml", "GET /big.pak.bz2", "GET /big.pak.bz2", batchBoth}},
        {"large file, before its first byte", {"--stall-after", "0"},
            {"GET /files.xml", "GET /big.pak.bz2", "GET /big.pak.bz2", batchBoth}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from an empty game folder with no log left over, so nothing is
        // installed and earlier requests cannot carry over.
        fs::remove_all(game);
        fs::create_directories(game);
        fs::remove(log);
        std::vector<std::string> switches = c.switches;
        // With one fault, only the first matching request stalls and the repeated request is
        // served in full.
        switches.insert(switches.end(), {"--fault-times", "1"});
        UpdateServer server(out, switches, log);
        const auto began = std::chrono::steady_clock::now();
        RunOutcome o = start(server.url16());
        // A stall is only noticed once the limit has run out, so a run that met one cannot be
        // shorter than kShortStall.
        EXPECT_GE(std::chrono::steady_clock::now() - began, kShortStall);
        EXPECT_EQ(o.tag, textDownloadComplete) << boxesText(o);
        EXPECT_TRUE(o.boxes.empty()) << boxesText(o);
        EXPECT_EQ(server.requests(), c.requests);
        expectInstalled();
        // dataDat is written only by a completed run; the failure tests expect it to be absent.
        EXPECT_TRUE(fs::exists(dataDat()));
    }
}

// The batch reply is a's stream followed by b's. An offset of a's compressed size plus 1000
// therefore lands 1000 bytes into b's stream. The repeated request names only b.dat, so an entry
// already decoded is not fetched again.
TEST_F(StallTest, ABatchStalledInsideAStreamIsSentAgainFromThatEntry)
{
    // The first request (the large file) is good; the batch stalls inside b.dat.
    const int64_t n = compressedSize("maps/a.dat") + 1000;
    UpdateServer server(out, {"--stall-after", std::to_string(n), "--fault-times", "1", "--fault-on", "files"}, log);
    // The large file already installed: the batch is the first file request.
    fs::create_directories(game);
    // big.pak already matches its published copy, so the run skips it and the batch becomes the
    // first file request.
    fs::copy_file(source / "big.pak", game / "big.pak");
    RunOutcome o = start(server.url16());
    EXPECT_EQ(o.tag, textDownloadComplete) << boxesText(o);
    EXPECT_THAT(server.requests(),
        ElementsAre("GET /files.xml", "POST /download.php maps\\a.dat.bz2*maps\\b.dat.bz2",
            "POST /download.php maps\\b.dat.bz2"));
    expectInstalled();
    // While nothing arrived, the speed line said so.
    EXPECT_THAT(speedTexts, Contains("0 B/s"));
}

// With two faults, the first request stalls and so does its repeat. The run ends as a failed
// update, yet it exits with code 0. Its last box names the entry being decoded when the second
// stall hit, and dataDat is never written.
TEST_F(StallTest, ASecondStallFailsTheRunWithThePath)
{
    struct Case
    {
        const char* name;
        std::vector<std::string> switches;
        bool installBig;
        std::u16string path;
    };
    const std::vector<Case> cases = {
        {"large file", {"--stall-after", "1000"}, false, u"big.pak"},
        {"batch", {"--stall-after", "1000"}, true, u"maps\\a.dat"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(game);
        fs::create_directories(game);
        // In the batch case, big.pak is already in place, so the stalled requests are the batch
        // and its repeat.
        if (c.installBig)
            fs::copy_file(source / "big.pak", game / "big.pak");
        std::vector<std::string> switches = c.switches;
        switches.insert(switches.end(), {"--fault-times", "2"});
        UpdateServer server(out, switches);
        RunOutcome o = start(server.url16());
        EXPECT_EQ(o.exitCode, 0);
        EXPECT_EQ(o.tag, textCouldNotUpdate);
        ASSERT_FALSE(o.boxes.empty());
        EXPECT_EQ(o.boxes.back().caption, u"Unable to download...");
        EXPECT_EQ(o.boxes.back().text, c.path);
        EXPECT_FALSE(fs::exists(dataDat()));
    }
}

// A manifest stalled on both tries fails before any file path is known. The one box therefore has
// empty text, and the buttons are enabled again for another try.
TEST_F(StallTest, AManifestThatStallsTwiceEndsTheRunAsAFailedTransfer)
{
    UpdateServer server(out, {"--stall-after", "10", "--fault-on", "manifest", "--fault-times", "2"}, log);
    RunOutcome o = start(server.url16());
    EXPECT_EQ(o.tag, textCouldNotUpdate);
    EXPECT_TRUE(o.buttonsEnabled);
    ASSERT_EQ(o.boxes.size(), 1u) << boxesText(o);
    EXPECT_EQ(o.boxes[0].caption, u"Unable to download...");
    EXPECT_EQ(o.boxes[0].text, u"");
    EXPECT_THAT(server.requests(), ElementsAre("GET /files.xml", "GET /files.xml"));
    EXPECT_FALSE(fs::exists(dataDat()));
}

} // namespace
