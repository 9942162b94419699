// A stream may not decode to more bytes than its entry's size: the transfer stops
// there as a decoder error, so that a server can never write more to the disk
// than the manifest lists.

#include "engine/DownloaderThread.h"
#include "engine/support/TransferFixture.h"
#include "engine/support/UiRecorder.h"
#include "support/TempDir.h"
#include "support/TestHost.h"

#include <gtest/gtest.h>

#include <bzlib.h>

#include <filesystem>

namespace fs = std::filesystem;

namespace {

// One scenario for the downloader: decodesTo holds one stream per entry, in the same order, and
// maxSizes[i] caps the file written for entries[i].
struct OverflowCase
{
    const char* name;
    std::vector<Entry> entries;         // what the manifest lists
    std::vector<std::string> decodesTo; // what each stream of the reply really holds
    // True when some feed must take fewer bytes than it was offered, which is how the loop below
    // detects a refusal.
    bool refused;
    std::vector<int64_t> maxSizes; // the most each file may hold afterwards
};

// These sizes are the limits that maxSizes repeats in the cases below.
const std::string small = gameData(1000, 1);
const std::string second = gameData(70'000, 2);

// The last case is expected to go through here: a stream that ends early never passes its entry's
// size.
const std::vector<OverflowCase> cases = {
    {"stream of exactly the entry's size", {{u"a.bin", small}}, {small}, false, {1000}},
    {"one byte more than the entry's size", {{u"a.bin", small}}, {small + "x"}, true, {1000}},
    {"a megabyte for an entry of 1000 bytes", {{u"a.bin", small}}, {small + gameData(1 << 20, 3)}, true, {1000}},
    {"a bzip2 bomb: 50 MB of zeros for 10 bytes", {{u"a.bin", "0123456789"}}, {std::string(50 << 20, '\0')}, true,
        {10}},
    {"the second stream of a batch overflows", {{u"a.bin", small}, {u"b.bin", second}},
        {small, second + std::string(100'000, 'q')}, true, {1000, 70'000}},
    {"a shorter stream is a mismatch, not an overflow", {{u"a.bin", small}}, {small.substr(0, 10)}, false, {1000}},
};

TEST(EndlessData, AStreamLongerThanItsEntryIsRefusedWhereItOverflows)
{
    for (const OverflowCase& c : cases) {
        // 0 feeds the whole reply in one call; 997 splits it, so the overflow is met partway
        // through a series of calls. For example, a 3000-byte reply goes in as 997, 997, 997 and 9
        // bytes.
        for (const size_t chunk : {size_t(0), size_t(997)}) {
            SCOPED_TRACE(std::string(c.name) + (chunk ? ", in chunks of 997 bytes" : ", in one chunk"));
            TestHost host;
            TempDir dir;
            WorkingDirectory cwd(dir.path());
            RecordingWindow window;
            auto thread = window.makeThread();
            std::vector<File> list = makeList(c.entries);
            startPhase(*thread, list);
            std::string reply;
            for (const std::string& content : c.decodesTo)
                reply += bz(content);

            bool aborted = false;
            // Stops at the first feed that consumes less than it was given; any later chunks are
            // never offered.
            for (size_t from = 0; from < reply.size() && !aborted;) {
                const size_t n = chunk ? std::min(chunk, reply.size() - from) : reply.size();
                aborted = feed(*thread, std::string_view(reply).substr(from, n)) != n;
                from += n;
            }

            EXPECT_EQ(aborted, c.refused);
            if (c.refused) {
                // A refused stream is reported as BZ_DATA_ERROR, shown to the user as "BZ_Error:
                // -4", and its file is left closed.
                EXPECT_EQ(thread->bzError, BZ_DATA_ERROR);
                ASSERT_FALSE(host.boxes().empty());
                EXPECT_EQ(host.boxes().back().caption, u"BZ_Error: -4");
                EXPECT_FALSE(thread->file.isOpen());
            }
            // A file may not exist at all if the refusal came before it was opened; if it exists,
            // it must not be larger than its entry's limit.
            for (size_t i = 0; i < c.entries.size(); ++i) {
                const fs::path file = dir / fs::path(c.entries[i].path);
                if (fs::exists(file)) {
                    EXPECT_LE(int64_t(fs::file_size(file)), c.maxSizes[i]) << fs::path(c.entries[i].path);
                }
            }
            // Leaves the thread with no transfer in progress before it and the window, folder and
            // host are destroyed at the end of this pass.
            thread->abandonTransfer();
        }
    }
}

} // namespace
