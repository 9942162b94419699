// The resume journal: what it vouches for, what survives a torn write, and how an
// update run uses it after an interruption.

#include "engine/Manifest.h"
#include "engine/ResumeJournal.h"
#include "engine/update/RunHarness.h"
#include "platform/Text.h"

#include <gmock/gmock.h>

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <thread>

using namespace update_test;
using ::testing::ElementsAre;

namespace {

// Each test gets a temporary game folder with a system subfolder for the journal. The journal
// resolves entry paths against that folder.
class ResumeJournalTest : public ::testing::Test
{
protected:
    TempDir dir;
    // This member is initialised from dir, so dir must stay declared above it.
    fs::path journalFile = dir / "system" / "resume.dat";

    // The journal file lives in system, so the folder has to exist before the first commit.
    ResumeJournalTest() { fs::create_directories(dir / "system"); }

    // Writes the entry's file as a transfer does and returns the entry.
    File written(const std::u16string& path, const std::string& content, double timestamp = 5.0)
    {
        File f;
        f.path = path;
        // The digest, size and time stamp are taken from the bytes really written, so the entry
        // matches the file until a case changes one of them.
        f.hash = md5Of(content);
        f.size = static_cast<int64_t>(content.size());
        f.timestamp = timestamp;
        std::ofstream(dir / localPath(path), std::ios::binary) << content;
        return f;
    }
    // Takes the identity from the file now on disk. It dereferences the result, so the file must
    // exist when this is called.
    FileIdentity identity(const File& f) { return *identifyFile((dir / localPath(f.path)).string()); }
    // Each call reads the journal file afresh, as a new run after a restart would.
    ResumeJournal open() { return ResumeJournal(journalFile, dir.path()); }
};

// Each case records an entry, then changes either the file or the entry, and checks whether a
// fresh journal still vouches. "Rewritten with the same bytes" and "permissions changed" are
// refused, so the recorded identity covers more than the content.
TEST_F(ResumeJournalTest, VouchesOnlyForTheFileItRecordedUnchanged)
{
    const std::string content = gameData(5000, 1);
    struct Case
    {
        const char* name;
        std::function<void(File& entry, const fs::path& file)> change;
        bool vouched;
    };
    const std::vector<Case> cases = {
        {"unchanged", [](File&, const fs::path&) {}, true},
        {"rewritten with the same bytes",
            [&](File&, const fs::path& p) { std::ofstream(p, std::ios::binary) << content; }, false},
        {"one byte changed in place",
            [](File&, const fs::path& p) {
                std::fstream f(p, std::ios::binary | std::ios::in | std::ios::out);
                f.seekp(10);
                f.put('#');
            },
            false},
        {"cut short", [](File&, const fs::path& p) { fs::resize_file(p, 100); }, false},
        {"replaced by another file",
            [&](File&, const fs::path& p) {
                std::ofstream(p.string() + ".other", std::ios::binary) << content;
                fs::rename(p.string() + ".other", p);
            },
            false},
        {"removed", [](File&, const fs::path& p) { fs::remove(p); }, false},
        {"a folder in its place",
            [](File&, const fs::path& p) {
                fs::remove(p);
                fs::create_directory(p);
            },
            false},
        {"permissions changed", [](File&, const fs::path& p) { ::chmod(p.c_str(), 0600); }, false},
        {"the manifest has another digest", [](File& e, const fs::path&) { e.hash[0] ^= 1; }, false},
        {"the manifest has another time stamp", [](File& e, const fs::path&) { e.timestamp += 1; }, false},
        {"the manifest has another size", [](File& e, const fs::path&) { e.size += 1; }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Resets state between cases. remove_all is needed because one case leaves a folder named
        // a.dat.
        fs::remove(journalFile);
        fs::remove_all(dir / "a.dat");
        // The entry is rebuilt each time because some cases alter its digest, size or time stamp.
        File entry = written(u"a.dat", content);
        {
            // The journal goes out of scope before the change, so only committed bytes are on disk
            // when the check reopens it.
            ResumeJournal journal = open();
            journal.add(entry, identity(entry));
            journal.commit();
        }
        // Time stamps of file systems are coarse on some machines: let the clock move.
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        c.change(entry, dir / "a.dat");
        EXPECT_EQ(open().vouchesFor(entry), c.vouched);
    }
}

TEST_F(ResumeJournalTest, ATornLastRecordIsIgnoredAndCutOffBeforeTheNextGroup)
{
    const File a = written(u"a.dat", "first");
    const File b = written(u"b.dat", "second");
    {
        ResumeJournal journal = open();
        journal.add(a, identity(a));
        journal.commit();
    }
    // The lengths with one and two records bound the second record's bytes. Every length from
    // oneRecord up to twoRecords - 1 is therefore a cut inside it.
    const auto oneRecord = fs::file_size(journalFile);
    {
        ResumeJournal journal = open();
        journal.add(b, identity(b));
        journal.commit();
    }
    const auto twoRecords = fs::file_size(journalFile);
    const std::string whole = readFile(journalFile);

    // Every cut inside the second record, and a flipped byte in it.
    std::vector<std::string> torn;
    for (auto n = oneRecord; n < twoRecords; ++n)
        torn.push_back(whole.substr(0, n));
    std::string flipped = whole;
    // This byte is 12 before the end, so it lies inside the second record. The record must still
    // be refused when its length is intact but its content is not.
    flipped[twoRecords - 12] ^= 0x40;
    torn.push_back(flipped);
    for (const std::string& bytes : torn) {
        SCOPED_TRACE(bytes.size());
        // Truncates first, so each variant replaces the file rather than being appended to it.
        std::ofstream(journalFile, std::ios::binary | std::ios::trunc) << bytes;
        ResumeJournal journal = open();
        EXPECT_TRUE(journal.vouchesFor(a));
        EXPECT_FALSE(journal.vouchesFor(b));
        // The torn second record is not counted. Only a's record remains.
        EXPECT_EQ(journal.recordCount(), 1u);
    }

    // A new group after a torn record is readable: the torn bytes went first.
    const File c = written(u"c.dat", "third");
    {
        ResumeJournal journal = open();
        journal.add(c, identity(c));
        journal.commit();
    }
    ResumeJournal journal = open();
    EXPECT_TRUE(journal.vouchesFor(a));
    EXPECT_FALSE(journal.vouchesFor(b));
    EXPECT_TRUE(journal.vouchesFor(c));
}

// The contents tried are an empty file, a three-byte text, random data and 64 zero bytes. Each
// must open with no records, and a commit must then leave a journal that reads back.
TEST_F(ResumeJournalTest, AForeignFileVouchesForNothingAndIsReplaced)
{
    const File a = written(u"a.dat", "first");
    for (const std::string& foreign : {std::string(), std::string("LRJ"), gameData(3000, 9), std::string(64, '\0')}) {
        std::ofstream(journalFile, std::ios::binary | std::ios::trunc) << foreign;
        EXPECT_EQ(open().recordCount(), 0u);
        {
            ResumeJournal journal = open();
            journal.add(a, identity(a));
            journal.commit();
        }
        EXPECT_TRUE(open().vouchesFor(a));
    }
}

// add writes nothing until groupFiles entries are pending. The group then reaches the file in one
// write, so a fresh reader sees either none of it or all of it.
TEST_F(ResumeJournalTest, RecordsReachTheFileOnlyByGroups)
{
    std::vector<File> files;
    ResumeJournal journal = open();
    for (size_t i = 0; i < ResumeJournal::groupFiles; ++i) {
        files.push_back(
            written(u"f" + platform::utf8ToUtf16(std::to_string(i)) + u".dat", "content " + std::to_string(i)));
        journal.add(files.back(), identity(files.back()));
        // A kill before the group is full loses the group: the journal holds nothing.
        if (i + 1 < ResumeJournal::groupFiles) {
            // A second journal reads the file while the first still holds its pending entries,
            // just as a run after a kill would.
            EXPECT_EQ(open().recordCount(), 0u);
        }
    }
    // Filling the group wrote it out by itself, so nothing is left pending and the following flush
    // has nothing to add.
    EXPECT_EQ(journal.pendingFiles(), 0u);
    journal.flush();
    EXPECT_EQ(open().recordCount(), ResumeJournal::groupFiles);

    // One file of the group's size is a group of its own.
    const File big = written(u"big.dat", gameData(ResumeJournal::groupBytes, 2));
    journal.add(big, identity(big));
    journal.flush();
    EXPECT_TRUE(open().vouchesFor(big));

    // A file whose size is not its entry's is never recorded.
    File wrongSize = written(u"w.dat", "abc");
    FileIdentity id = identity(wrongSize);
    wrongSize.size = 4;
    journal.add(wrongSize, id);
    journal.commit();
    journal.flush();
    EXPECT_EQ(open().recordCount(), ResumeJournal::groupFiles + 1);

    // clear removes the journal file itself, not just its records.
    journal.clear();
    EXPECT_FALSE(fs::exists(journalFile));
}

// All three entries are recorded, but markInstalled marks only the plain one. It returns 5.0,
// plain's time stamp, and ignores once's 9.0. The marked entry reads as size 0, and the critical
// and once entries keep size 1. The default File() in the list has no record and is left alone.
TEST_F(ResumeJournalTest, CriticalAndOnceEntriesAreLeftToVerification)
{
    File plain = written(u"a.dat", "a");
    File critical = written(u"b.dat", "b");
    critical.critical = true;
    File once = written(u"c.dat", "c", 9.0);
    once.once = true;
    {
        ResumeJournal journal = open();
        for (const File& f : {plain, critical, once})
            journal.add(f, identity(f));
        journal.commit();
    }
    std::vector<File> list = {plain, critical, once, File()};
    EXPECT_EQ(open().markInstalled(list), 5.0);
    EXPECT_EQ(list[0].size, 0);
    EXPECT_EQ(list[1].size, 1);
    EXPECT_EQ(list[2].size, 1);
}

// ---------------------------------------------------------------- update runs

class ResumeRunTest : public RunHarness
{
protected:
    // Version 1 installed by a first run; version 2 changes three small files that
    // travel in one batch, in this order.
    const std::vector<std::pair<std::string, std::string>> version2 = {{"maps/a.dat", gameData(200'000, 12)},
        {"maps/b.dat", gameData(100'000, 13)}, {"maps/c.dat", gameData(50'000, 14)}};

    // A full first run installs version 1. Version 2 is then written and published to out, so
    // every later server offers version 2 over an installed version 1.
    void installVersion1()
    {
        write("maps/a.dat", gameData(200'000, 2));
        write("maps/b.dat", gameData(100'000, 3));
        write("readme.txt", "Welcome");
        publish(source, out);
        UpdateServer server(out);
        ASSERT_EQ(start(server.url16()).tag, textDownloadComplete);
        for (const auto& [path, content] : version2)
            write(path, content);
        publish(source, out);
    }
    int64_t compressedSize(const std::string& path) const { return int64_t(fs::file_size(out / (path + ".bz2"))); }
    fs::path journal() const { return game / "system" / "resume.dat"; }
};

TEST_F(ResumeRunTest, AnInterruptedBatchIsResumedWithoutFetchingFinishedFilesAgain)
{
    installVersion1();
    const double before = storedCheckedUpTo();
    {
        // The connection drops inside c.dat's stream: a.dat and b.dat are complete.
        const int64_t cut = compressedSize("maps/a.dat") + compressedSize("maps/b.dat") + 1000;
        UpdateServer dropping(out, {"--drop-after", std::to_string(cut), "--fault-times", "1"});
        RunOutcome cut1 = start(dropping.url16());
        // The interrupted run still exits with 0. It leaves data.dat's stamp unchanged and keeps a
        // journal of the finished files.
        EXPECT_EQ(cut1.exitCode, 0);
        EXPECT_EQ(storedCheckedUpTo(), before);
        EXPECT_TRUE(fs::exists(journal()));
    }
    UpdateServer server(out, {}, log);
    RunOutcome again = start(server.url16());
    EXPECT_EQ(again.tag, textDownloadComplete) << boxesText(again);
    // The resumed run asks only for c.dat. a.dat and b.dat are taken on the journal's word.
    EXPECT_THAT(server.requests(), ElementsAre("GET /files.xml", "POST /download.php maps\\c.dat.bz2"));
    for (const auto& [path, content] : version2)
        EXPECT_EQ(gameFile(path), content);
    // Once the run completes, the stamp rises and the journal is removed.
    EXPECT_GT(storedCheckedUpTo(), before);
    EXPECT_FALSE(fs::exists(journal()));
}

TEST_F(ResumeRunTest, AllFilesWrittenBeforeTheKillRaiseDataDatWithoutAnyRequest)
{
    installVersion1();
    const double before = storedCheckedUpTo();
    {
        // Everything arrives, then the connection hangs before the reply ends.
        int64_t all = 0;
        // The sum of all three compressed sizes puts the fault after the last byte of c.dat's
        // stream.
        for (const auto& [path, content] : version2)
            all += compressedSize(path);
        UpdateServer hanging(out, {"--drop-after", std::to_string(all), "--length-delta", "5", "--fault-times", "1"});
        EXPECT_EQ(start(hanging.url16()).exitCode, 0);
        EXPECT_EQ(storedCheckedUpTo(), before);
    }
    UpdateServer server(out, {}, log);
    RunOutcome again = start(server.url16());
    // Every changed file is vouched for, so the second run downloads nothing and still reports up
    // to date.
    EXPECT_EQ(again.tag, textUpToDate) << boxesText(again);
    EXPECT_THAT(server.requests(), ElementsAre("GET /files.xml"));
    EXPECT_GT(storedCheckedUpTo(), before);
    EXPECT_FALSE(fs::exists(journal()));
}

TEST_F(ResumeRunTest, AJournalLeftBesideARaisedDataDatIsRemovedByTheNextRun)
{
    installVersion1();
    std::string leftJournal;
    {
        const int64_t cut = compressedSize("maps/a.dat") + compressedSize("maps/b.dat") + 1000;
        UpdateServer dropping(out, {"--drop-after", std::to_string(cut), "--fault-times", "1"});
        EXPECT_EQ(start(dropping.url16()).exitCode, 0);
        // Keeps the journal bytes from the interrupted run so they can be put back after a
        // complete run.
        leftJournal = readFile(journal());
    }
    UpdateServer server(out, {}, log);
    ASSERT_EQ(start(server.url16()).tag, textDownloadComplete);
    // A run killed after writing data.dat but before removing the journal.
    std::ofstream(journal(), std::ios::binary) << leftJournal;
    // The next run finds nothing to fetch and deletes the stale journal.
    RunOutcome again = start(server.url16());
    EXPECT_EQ(again.tag, textUpToDate) << boxesText(again);
    EXPECT_FALSE(fs::exists(journal()));
}

TEST_F(ResumeRunTest, AFullCheckHashesWhatTheJournalVouchesFor)
{
    installVersion1();
    {
        // The drop comes 10 bytes after a.dat's stream, so only a.dat is complete and journaled.
        const int64_t cut = compressedSize("maps/a.dat") + 10;
        UpdateServer dropping(out, {"--drop-after", std::to_string(cut), "--fault-times", "1"});
        EXPECT_EQ(start(dropping.url16()).exitCode, 0);
    }
    // A journal that vouches for a damaged a.dat (as a foreign journal would).
    const std::string damaged(200'000, 'x');
    // Overwrites a.dat with wrong bytes of the same length.
    std::ofstream(game / "maps/a.dat", std::ios::binary | std::ios::trunc) << damaged;
    {
        FileSet set = makeFileSet();
        File self;
        ASSERT_TRUE(parseManifest(readFile(out / "files.xml"), set, self));
        // The working folder is switched to game so that the relative path given to identifyFile
        // names the game's a.dat.
        WorkingDirectory cwd(game);
        ResumeJournal forged(journal());
        // Manifest paths use backslashes. Only a.dat's entry is recorded, against the damaged
        // file's current identity.
        for (const File& f : set)
            if (f.path == u"maps\\a.dat")
                forged.add(f, *identifyFile("maps/a.dat"));
        forged.commit();
    }
    UpdateServer server(out, {}, log);
    // The second argument asks for a full check. That check must hash a.dat despite the journal,
    // notice the damage and fetch it again.
    RunOutcome full = start(server.url16(), true);
    EXPECT_EQ(full.tag, textDownloadComplete) << boxesText(full);
    for (const auto& [path, content] : version2)
        EXPECT_EQ(gameFile(path), content);
}

} // namespace
