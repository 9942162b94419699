// The disk-space check before the first file request, through the free-space seam
// of the update thread. The real small file system is in the hardening tests.

#include "engine/DiskSpace.h"
#include "engine/update/RunHarness.h"

#include <gmock/gmock.h>

using namespace update_test;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

namespace {

// Builds an entry with only a path and a size, the two fields the cases below vary.
File entry(std::u16string path, int64_t size)
{
    File f;
    f.path = std::move(path);
    f.size = size;
    return f;
}

TEST(DiskSpaceTest, TheBytesToWriteAreTheSizesLessTheCurrentFilesInWholeBlocks)
{
    TempDir dir;
    // Entry paths are relative, so they are looked up in dir through the changed working
    // directory.
    WorkingDirectory cwd(dir.path());
    dir.write("old.dat", std::string(3000, 'x'));
    dir.write("bigger.dat", std::string(9000, 'x'));
    // A folder bearing a file's name; the case below counts the whole 5000 bytes for it, as if
    // nothing of the file were on disk.
    fs::create_directory(dir / "folder.dat");
    struct Case
    {
        const char* name;
        std::vector<File> list;
        uint64_t block;
        uint64_t expected;
    };
    // Worked: old.dat has 3000 bytes, so a 5000-byte entry needs 2000 more; bigger.dat shrinking
    // gives 0, never less. With 4096-byte blocks, new.dat's 1 byte takes a block and old.dat's
    // growth to 4097 takes one more, 8192 in all; a zero-byte entry takes none. The default File
    // ending each non-empty list adds nothing to the totals.
    const std::vector<Case> cases = {
        {"missing file", {entry(u"new.dat", 5000), File()}, 1, 5000},
        {"growing file", {entry(u"old.dat", 5000), File()}, 1, 2000},
        {"shrinking file", {entry(u"bigger.dat", 5000), File()}, 1, 0},
        {"a folder in the file's place", {entry(u"folder.dat", 5000), File()}, 1, 5000},
        {"whole blocks", {entry(u"new.dat", 1), entry(u"old.dat", 4097), File()}, 4096, 4096 + 4096},
        {"entries that need nothing", {entry(u"new.dat", 0), File()}, 4096, 0},
        {"empty list", {}, 4096, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(bytesToWrite(c.list, c.block), c.expected);
    }
}

// Publishes 300000 + 7 bytes, so an update into the empty game folder needs 300007. The hook
// replaces the thread's free-space query, records which folder it was asked about and reports
// `free`.
class DiskSpaceRunTest : public RunHarness
{
protected:
    std::vector<fs::path> queried;
    // Read at each query, so a test sets it before starting a run.
    uint64_t free = 0;

    DiskSpaceRunTest()
    {
        write("maps/a.dat", gameData(300'000, 1));
        write("readme.txt", "Welcome");
        publish(source, out);
        prepareThread = [this](TDownloaderThread& thread) {
            thread.freeSpaceQuery = [this](const fs::path& folder) -> std::optional<FreeSpace> {
                queried.push_back(folder);
                return FreeSpace{free, 1};
            };
        };
    }
};

TEST_F(DiskSpaceRunTest, AnUpdateThatDoesNotFitEndsBeforeAnythingIsWritten)
{
    // One byte short of the 300007 the update needs.
    free = 300'006;
    UpdateServer server(out, {}, log);
    RunOutcome o = start(server.url16());
    // The refused update still ends with exit code 0; the failure shows only in the tag and the
    // single message box.
    EXPECT_EQ(o.exitCode, 0);
    EXPECT_EQ(o.tag, textCouldNotUpdate);
    ASSERT_EQ(o.boxes.size(), 1u) << boxesText(o);
    EXPECT_EQ(o.boxes[0].caption, kDiskSpaceCaption);
    const std::string text = narrow(o.boxes[0].text);
    EXPECT_THAT(text, HasSubstr("needs 300.0 KB (300007 bytes)"));
    EXPECT_THAT(text, HasSubstr("only 300.0 KB (300006 bytes) are free"));
    EXPECT_THAT(text, HasSubstr("Game folder: " + fs::canonical(game).string()));
    // Only the canonical game folder is queried, and only the manifest is requested before the
    // check ends the run.
    EXPECT_THAT(queried, ElementsAre(fs::canonical(game)));
    EXPECT_THAT(server.requests(), ElementsAre("GET /files.xml"));
    EXPECT_TRUE(fs::is_empty(game)); // not even the folders
}

TEST_F(DiskSpaceRunTest, AnUpdateThatFitsExactlyRuns)
{
    // Exactly enough space is accepted: only needing more than is free refuses an update.
    free = 300'007;
    UpdateServer server(out);
    RunOutcome o = start(server.url16());
    EXPECT_EQ(o.tag, textDownloadComplete) << boxesText(o);
    EXPECT_EQ(gameFile("readme.txt"), "Welcome");

    // Up to date: no file request, no question.
    queried.clear();
    // With nothing to download there is no file request, so the check is skipped: even zero free
    // bytes does not stop the run, and the query is never made.
    free = 0;
    EXPECT_EQ(start(server.url16()).tag, textUpToDate);
    EXPECT_TRUE(queried.empty());
}

} // namespace
