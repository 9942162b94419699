// Whole update runs of the real engine against folders published with publish and
// served by update-server on 127.0.0.1.

#include "engine/DownloadPhase.h"
#include "engine/Manifest.h"
#include "engine/UpdateRun.h"
#include "engine/update/RunHarness.h"

#include <gmock/gmock.h>

using namespace update_test;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

namespace {

// The file requests of a log (the manifest request left out).
std::vector<std::string> fileRequests(const UpdateServer& server)
{
    // Reads the whole log file on each call, so requests from earlier runs stay in it; the tests
    // remove the log before any run whose file requests they count.
    std::vector<std::string> lines;
    for (const auto& line : server.requests())
        if (line != "GET /files.xml")
            lines.push_back(line);
    return lines;
}

// Shares one four-file game between tests: one entry one byte over largeFileLimit, which the first
// test shows fetched by its own GET while the rest go in a single POST batch.
class UpdateRunTest : public RunHarness
{
protected:
    // One byte past the limit; the order test shows an entry exactly at largeFileLimit counts as
    // small, so this is the smallest size taken as large.
    const std::string big = gameData(largeFileLimit + 1, 1);
    const std::string mapData = gameData(200'000, 2);

    // Writes only into the source folder; nothing reaches the server until publish runs on it.
    void writeGame()
    {
        write("system/big.pak", big);
        // The space in the name has to survive the request and the install: the request log shows
        // it unchanged, with a backslash as separator.
        write("maps/first map.dat", mapData);
        write("system/config.ini", "volume=7\n");
        write("readme.txt", "Welcome");
    }
    // Byte-for-byte comparison of the game folder against what writeGame put in the source folder.
    void expectInstalled()
    {
        EXPECT_EQ(gameFile("system/big.pak"), big);
        EXPECT_EQ(gameFile("maps/first map.dat"), mapData);
        EXPECT_EQ(gameFile("system/config.ini"), "volume=7\n");
        EXPECT_EQ(gameFile("readme.txt"), "Welcome");
    }
};

TEST_F(UpdateRunTest, FirstInstallThenUpToDateThenAChangedFileIsPickedUp)
{
    writeGame();
    publish(source, out);
    // The server is given the log path so its requests can be read back after each run.
    UpdateServer server(out, {}, log);

    // An empty folder: everything is fetched, the large entry by its own GET.
    RunOutcome first = start(server.url16());
    EXPECT_EQ(first.tag, textDownloadComplete) << boxesText(first);
    EXPECT_EQ(first.engine.result, UpdateOutcome::Result::updated);
    EXPECT_EQ(first.status, u"Download complete, You may start the game");
    EXPECT_TRUE(first.buttonsEnabled);
    EXPECT_TRUE(first.boxes.empty()) << boxesText(first);
    expectInstalled();
    EXPECT_THAT(fileRequests(server),
        ElementsAre("GET /system/big.pak.bz2",
            // large entries move to the front by swaps: the small ones may change places
            "POST /download.php readme.txt.bz2*maps\\first map.dat.bz2*system\\config.ini.bz2"));
    // After a full update, data.dat holds the newest time stamp found in the published manifest.
    EXPECT_EQ(storedCheckedUpTo(), newestStamp(out));

    // The second start trusts the time stamps: nothing but the manifest is asked for.
    fs::remove(log);
    // Each start reloads checkedUpTo from data.dat, as the launcher does, so this run sees the
    // stamp the first one stored.
    RunOutcome second = start(server.url16());
    EXPECT_EQ(second.tag, textUpToDate) << boxesText(second);
    EXPECT_EQ(second.engine.result, UpdateOutcome::Result::upToDate);
    EXPECT_TRUE(second.buttonsEnabled);
    // Uses requests() rather than fileRequests(), because the manifest request is the only line
    // expected.
    EXPECT_THAT(server.requests(), ElementsAre("GET /files.xml"));

    // One changed file, published again: exactly that one travels.
    const double before = storedCheckedUpTo();
    write("system/config.ini", "volume=3\n");
    publish(source, out);
    fs::remove(log);
    RunOutcome third = start(server.url16());
    EXPECT_EQ(third.tag, textDownloadComplete) << boxesText(third);
    EXPECT_EQ(gameFile("system/config.ini"), "volume=3\n");
    EXPECT_THAT(fileRequests(server), ElementsAre("POST /download.php system\\config.ini.bz2"));
    EXPECT_GT(storedCheckedUpTo(), before);
    EXPECT_EQ(storedCheckedUpTo(), newestStamp(out));
}

TEST_F(UpdateRunTest, FullCheckRepairsADamagedFileWithoutRaisingDataDat)
{
    writeGame();
    publish(source, out);
    UpdateServer server(out, {}, log);
    ASSERT_EQ(start(server.url16()).tag, textDownloadComplete);
    const double stamp = storedCheckedUpTo();

    std::string damaged = mapData;
    // Changes one byte in a copy without changing its size, so only hashing the file can notice
    // it.
    damaged[1000] ^= 0x55;
    // A throwaway TempDir serves only for its write helper; the target path is inside the game
    // folder.
    TempDir().write(game / "maps/first map.dat", damaged);
    // The quick check trusts the stamp; the Full check hashes and repairs.
    EXPECT_EQ(start(server.url16()).tag, textUpToDate);
    EXPECT_EQ(gameFile("maps/first map.dat"), damaged);
    fs::remove(log);
    RunOutcome full = start(server.url16(), true);
    EXPECT_EQ(full.tag, textDownloadComplete) << boxesText(full);
    EXPECT_EQ(gameFile("maps/first map.dat"), mapData);
    EXPECT_THAT(fileRequests(server), ElementsAre("POST /download.php maps\\first map.dat.bz2"));
    // The repair leaves data.dat at the stamp from the first run rather than raising it.
    EXPECT_EQ(storedCheckedUpTo(), stamp);
}

TEST_F(UpdateRunTest, BatchWithAMissingFileIsRetriedOnceThenNamesThePath)
{
    write("a.txt", "alpha");
    write("data/b.txt", "beta");
    write("data/c.txt", "gamma");
    publish(source, out);
    // Removes one stream from the published folder after publishing, so the manifest still lists
    // data/b.txt but the server cannot send it.
    fs::remove(out / "data/b.txt.bz2");
    UpdateServer server(out, {}, log);

    RunOutcome outcome = start(server.url16());
    EXPECT_EQ(outcome.exitCode, 0);
    EXPECT_FALSE(outcome.buttonsEnabled);
    EXPECT_EQ(outcome.tag, textCouldNotUpdate);
    EXPECT_EQ(outcome.status, u"Could not update files");
    const std::string batch = "POST /download.php a.txt.bz2*data\\b.txt.bz2*data\\c.txt.bz2";
    // The same batch appears twice: the first attempt and one retry, after which the run gives up.
    EXPECT_THAT(fileRequests(server), ElementsAre(batch, batch));
    ASSERT_EQ(outcome.boxes.size(), 1u) << boxesText(outcome);
    EXPECT_EQ(outcome.boxes[0].caption, u"Unable to download...");
    EXPECT_EQ(outcome.boxes[0].text, u"data\\b.txt\nPath is case-sensitive - try to correct it.");
    // No data.dat is written, because the run never completed.
    EXPECT_FALSE(fs::exists(dataDat()));
    EXPECT_EQ(outcome.engine.result, UpdateOutcome::Result::failed);
    EXPECT_TRUE(outcome.engine.endsProcess);
    EXPECT_EQ(outcome.engine.reason, "Unable to download...: data\\b.txt\nPath is case-sensitive - try to correct it.");
    EXPECT_EQ(outcome.engine.requestFailure, ""); // the server answered; the engine refused the reply
}

TEST_F(UpdateRunTest, DisconnectMidTransferFailsAndTheNextStartCompletes)
{
    write("big.pak", big);
    write("small.txt", gameData(50'000, 3));
    publish(source, out);
    {
        // Cuts the connection after 100000 bytes, for one request only. The block ends before the
        // second server starts, so this server is destroyed, and with it killed, first.
        UpdateServer cutting(out, {"--drop-after", "100000", "--fault-times", "1"});
        RunOutcome cut = start(cutting.url16());
        EXPECT_EQ(cut.exitCode, 0);
        EXPECT_EQ(cut.tag, textCouldNotUpdate);
        ASSERT_FALSE(cut.boxes.empty());
        EXPECT_EQ(cut.boxes.back().caption, u"Unable to download...");
        EXPECT_EQ(cut.boxes.back().text, u"big.pak");
        EXPECT_EQ(cut.engine.reason, "Unable to download...: big.pak");
        EXPECT_FALSE(cut.engine.requestFailure.empty()); // libcurl's words for the cut
        EXPECT_FALSE(fs::exists(dataDat()));
        // The partial file is left in place, shorter than the full one; the next start has to
        // replace it.
        EXPECT_LT(fs::file_size(game / "big.pak"), big.size());
    }
    // A second server with no faults, serving the same published folder.
    UpdateServer server(out);
    RunOutcome again = start(server.url16());
    EXPECT_EQ(again.tag, textDownloadComplete) << boxesText(again);
    EXPECT_EQ(gameFile("big.pak"), big);
    EXPECT_EQ(storedCheckedUpTo(), newestStamp(out));
}

TEST_F(UpdateRunTest, WrongFileIsReportedAndNeitherCompleteNorTrusted)
{
    write("a.txt", "alpha");
    // As long as the wrong file: a longer stream would be refused as endless data.
    write("b.txt", "bravo");
    write("c.txt", "gamma");
    publish(source, out);
    // Puts a.txt's stream in b.txt's place: it unpacks fine, but to the wrong content.
    fs::copy_file(out / "a.txt.bz2", out / "b.txt.bz2", fs::copy_options::overwrite_existing);
    {
        UpdateServer wrong(out);
        RunOutcome outcome = start(wrong.url16());
        EXPECT_EQ(outcome.exitCode, 0);
        EXPECT_EQ(outcome.tag, textCouldNotUpdate);
        EXPECT_NE(outcome.status, u"Download complete, You may start the game");
        ASSERT_EQ(outcome.boxes.size(), 1u) << boxesText(outcome);
        EXPECT_EQ(outcome.boxes[0].text, u"Hashes mismatch!");
        EXPECT_EQ(outcome.boxes[0].caption, u"b.txt");
        EXPECT_EQ(gameFile("c.txt"), "gamma"); // the transfer went on
        EXPECT_EQ(outcome.engine.result, UpdateOutcome::Result::failed);
        // The box names the file, but the reason the run reports is the general one.
        EXPECT_EQ(outcome.engine.reason, "Could not update files: a written file differs from its entry");
        EXPECT_FALSE(fs::exists(dataDat()));
    }
    // Once the server is mended, the next start fetches the file again.
    publish(source, out);
    fs::remove(out / "b.txt.bz2");
    // Once b.txt.bz2 is removed, this publish writes that stream again from b.txt's own content.
    publish(source, out);
    UpdateServer server(out);
    EXPECT_EQ(start(server.url16()).tag, textDownloadComplete);
    EXPECT_EQ(gameFile("b.txt"), "bravo");
}

TEST_F(UpdateRunTest, TextInsteadOfAStreamInTheMiddleOfABatchIsRetriedFromThere)
{
    write("1.txt", "one");
    write("2.txt", "two");
    write("3.txt", "three");
    publish(source, out);
    // Sends text in place of the second stream, once. Trace: the batch asks for 1, 2, 3; stream 1
    // arrives and is kept; the retry asks only for 2 and 3, as the next expectation lists.
    UpdateServer server(out, {"--text-at", "1", "--fault-times", "1"}, log);
    RunOutcome outcome = start(server.url16());
    EXPECT_EQ(outcome.tag, textDownloadComplete) << boxesText(outcome);
    EXPECT_THAT(fileRequests(server),
        ElementsAre("POST /download.php 1.txt.bz2*2.txt.bz2*3.txt.bz2", "POST /download.php 2.txt.bz2*3.txt.bz2"));
    EXPECT_EQ(gameFile("1.txt"), "one");
    EXPECT_EQ(gameFile("2.txt"), "two");
    EXPECT_EQ(gameFile("3.txt"), "three");
}

// ---------------------------------------------------------------- bad input

struct BadServerCase
{
    // Passed to SCOPED_TRACE so a failure names its case.
    const char* name;
    // Handed to update-server as extra command-line switches.
    std::vector<std::string> switches;
    std::u16string boxCaption;   // the last box
    std::u16string boxTextStart; // its text begins so
};

TEST_F(UpdateRunTest, MisbehavingServerGivesTheDescribedBoxesAndNeverRaisesDataDat)
{
    write("a.txt", gameData(30'000, 4));
    write("b.txt", gameData(30'000, 5));
    publish(source, out);
    // All four cases share the same box caption; only the start of the box text sets them apart.
    const std::vector<BadServerCase> cases = {
        {"error status page for the files", {"--status", "500"}, u"Unable to download...", u"<!DOCTYPE html>"},
        {"garbage after a bzip2 signature", {"--garbage"}, u"Unable to download...", u"\nPath is case-sensitive"},
        {"endless bytes after the streams", {"--endless"}, u"Unable to download...", u"\nPath is case-sensitive"},
        {"connection closed at once", {"--drop-after", "0"}, u"Unable to download...", u"\nPath"},
    };
    for (const BadServerCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh game folder for each case: start() reads data.dat, so files or a stamp left by
        // an earlier case would change what this run does.
        fs::remove_all(game);
        fs::create_directories(game);
        lastReply.clear(); // process-wide: a fresh launcher starts without one
        UpdateServer server(out, c.switches);
        RunOutcome outcome = start(server.url16());
        EXPECT_EQ(outcome.exitCode, 0);
        EXPECT_EQ(outcome.tag, textCouldNotUpdate);
        ASSERT_FALSE(outcome.boxes.empty());
        EXPECT_EQ(outcome.boxes.back().caption, c.boxCaption) << boxesText(outcome);
        EXPECT_TRUE(outcome.boxes.back().text.starts_with(c.boxTextStart)) << boxesText(outcome);
        EXPECT_FALSE(fs::exists(dataDat()));
        // The harness copies the window's checkedUpTo back after each run; it is still zero, so no
        // case raised it.
        EXPECT_EQ(checkedUpTo, 0.0);
    }
}

TEST_F(UpdateRunTest, ManifestProblemsEndTheRunWithTheirBoxes)
{
    write("a.txt", "alpha");
    publish(source, out);
    // Serving an empty folder makes the request for files.xml fail, so the engine parses the
    // server's error page as the manifest.
    const fs::path empty = dir / "empty";
    fs::create_directories(empty);

    {
        SCOPED_TRACE("no manifest: the 404 page is parsed");
        UpdateServer server(empty);
        RunOutcome o = start(server.url16());
        EXPECT_TRUE(o.buttonsEnabled);
        // The status line stays empty: the run stopped at the manifest, before any status was set.
        EXPECT_EQ(o.status, u"");
        ASSERT_EQ(o.boxes.size(), 1u) << boxesText(o);
        EXPECT_EQ(o.boxes[0].caption, u"Error in XML file!");
        EXPECT_EQ(o.engine.result, UpdateOutcome::Result::failed);
        EXPECT_EQ(o.engine.reason, "Error in XML file!: files.xml");
    }
    {
        SCOPED_TRACE("no server");
        int port;
        {
            // Taking the port of a server that is then destroyed gives a port number with no
            // server left on it.
            UpdateServer gone(out);
            port = gone.port();
        }
        const std::string url = "http://127.0.0.1:" + std::to_string(port) + "/";
        RunOutcome o = start(std::u16string(url.begin(), url.end()));
        EXPECT_TRUE(o.buttonsEnabled);
        EXPECT_EQ(o.status, u"Could not update files");
        ASSERT_EQ(o.boxes.size(), 1u);
        EXPECT_EQ(o.boxes[0].caption, u"Unable to download...");
        EXPECT_EQ(o.boxes[0].text, u"");
        EXPECT_FALSE(fs::exists(dataDat()));
        EXPECT_EQ(o.engine.result, UpdateOutcome::Result::failed);
        // This failure gives control back to the window rather than ending the process, which is
        // why the buttons are enabled again.
        EXPECT_FALSE(o.engine.endsProcess);
        EXPECT_THAT(o.engine.requestFailure, HasSubstr("Failed to connect to 127.0.0.1 port"));
    }
}

TEST_F(UpdateRunTest, PathsLeavingTheGameFolderAreRefusedBeforeAnyFileRequest)
{
    // All four manifests carry the same size and hash; only the path or the entry kind differs,
    // and each path points outside the game folder.
    const std::array<std::string, 4> manifests = {
        R"(<files><normal path="..\escape.txt" size="5" hash="2c1743a391305fbf367df8e4f069f9f9" /></files>)",
        R"(<files><normal path="/tmp/escape.txt" size="5" hash="2c1743a391305fbf367df8e4f069f9f9" /></files>)",
        R"(<files><normal path="a\..\..\escape.txt" size="5" hash="2c1743a391305fbf367df8e4f069f9f9" /></files>)",
        R"(<files><self path="..\launcher" size="5" hash="2c1743a391305fbf367df8e4f069f9f9" /></files>)",
    };
    for (const std::string& manifest : manifests) {
        SCOPED_TRACE(manifest);
        fs::remove_all(out);
        fs::create_directories(out);
        TempDir().write(out / "files.xml", manifest);
        // A stream is provided under the escaping name, so the empty request log shows the engine
        // never asked for it, not that the server lacked it.
        TempDir().write(out / "escape.txt.bz2", bz("alpha"));
        fs::remove(log);
        UpdateServer server(out, {}, log);
        RunOutcome o = start(server.url16());
        // The refusal arrives as the single exception the host recorded, and the engine's reason
        // repeats it word for word.
        ASSERT_EQ(o.exceptions.size(), 1u);
        EXPECT_THAT(o.exceptions[0], HasSubstr("Invalid path: "));
        EXPECT_EQ(o.engine.reason, o.exceptions[0]);
        EXPECT_FALSE(o.buttonsEnabled);
        EXPECT_THAT(server.requests(), ElementsAre("GET /files.xml"));
        // The game folder is dir/game, so "..\escape.txt" would land at dir/escape.txt; that file
        // must not exist.
        EXPECT_FALSE(fs::exists(dir / "escape.txt"));
        EXPECT_FALSE(fs::exists(dataDat()));
    }
}

TEST_F(UpdateRunTest, StalledOrEndlessRepliesEndWhenTheServerGoesAway)
{
    write("a.txt", gameData(300'000, 6));
    publish(source, out);
    struct Case
    {
        const char* name;
        std::vector<std::string> switches;
        bool finishRuns; // a failed manifest transfer finishes; a failed download phase ends the process
    };
    const std::vector<Case> cases = {
        {"file reply stalls", {"--stall-after", "20000"}, false},
        {"manifest stalls", {"--stall-after", "10", "--fault-on", "manifest"}, true},
        {"manifest without end", {"--endless", "--fault-on", "manifest"}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(game);
        fs::create_directories(game);
        UpdateServer server(out, c.switches);
        // The engine sets no time-outs: the test bounds the reply by ending the server.
        RunOutcome o = run(server.url16(), false, [&](std::chrono::milliseconds elapsed) {
            // Called on each pump of the main thread. Once 1.5 s have passed, killing the server
            // is the only thing that ends the stalled reply.
            if (elapsed > std::chrono::milliseconds(1500))
                server.stop();
        });
        EXPECT_EQ(o.tag, textCouldNotUpdate);
        // One flag decides three expectations: a finished run re-enables the buttons, while a
        // process-ending one leaves an exit code and endsProcess set.
        EXPECT_EQ(o.buttonsEnabled, c.finishRuns);
        EXPECT_EQ(o.exitCode.has_value(), !c.finishRuns);
        EXPECT_EQ(o.engine.endsProcess, !c.finishRuns);
        EXPECT_EQ(o.engine.result, UpdateOutcome::Result::failed);
        EXPECT_TRUE(o.hasBox(u"Unable to download...")) << boxesText(o);
        EXPECT_FALSE(fs::exists(dataDat()));
    }
}

// ---------------------------------------------------------------- list work

TEST(UpdateRunOrderTest, LargeEntriesGoFirstAndKeepTheirOrder)
{
    // Sizes are whole mebibytes, so each case lands clearly on one side of largeFileLimit.
    const int64_t MiB = 1048576;
    struct Case
    {
        const char* name;
        std::vector<int64_t> sizes;
        std::vector<int64_t> expected;
    };
    // The "mixed" expectation follows from swapping each large entry into the next front place:
    // [5,10,1,20,0] becomes [10,5,1,20,0], then [10,20,1,5,0]. Large entries keep their order,
    // while small ones may be reordered.
    const std::vector<Case> cases = {
        {"mixed", {5 * MiB, 10 * MiB, 1 * MiB, 20 * MiB, 0}, {10 * MiB, 20 * MiB, 1 * MiB, 5 * MiB, 0}},
        {"limit itself is small", {largeFileLimit, largeFileLimit + 1, 0}, {largeFileLimit + 1, largeFileLimit, 0}},
        {"only large", {30 * MiB, 10 * MiB, 0}, {30 * MiB, 10 * MiB, 0}},
        {"only small", {3, 2, 1, 0}, {3, 2, 1, 0}},
        {"empty", {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<File> list;
        for (int64_t s : c.sizes) {
            File f;
            f.size = s;
            // Non-zero sizes get paths made from their position ("xa", "xb", ...); a zero size
            // gets an empty path.
            f.path = s ? u"x" + std::u16string(1, char16_t(u'a' + list.size())) : u"";
            list.push_back(f);
        }
        // Sorts the list in place; only the resulting order of sizes is checked.
        orderLargeFirst(list);
        std::vector<int64_t> sizes;
        for (const File& f : list)
            sizes.push_back(f.size);
        EXPECT_EQ(sizes, c.expected);
    }
}

} // namespace
