// The quick check trusts an old time stamp only for a file of its entry's size:
// files are written in place, and one that a cut or killed transfer left short
// must be fetched again rather than be reported up to date.

#include "engine/CheckerThread.h"
#include "engine/support/TransferFixture.h"
#include "engine/support/UiRecorder.h"
#include "support/TempDir.h"
#include "support/TestHost.h"

#include <gtest/gtest.h>

namespace {

struct QuickRow
{
    const char* what;
    std::string local; // the file on disk
    bool once;
    bool critical;
    bool current;
};

const std::string content = gameData(5000, 1);

const std::vector<QuickRow> rows = {
    {"the whole file", content, false, false, true},
    {"the same size, other bytes (trusted, as the quick check does not hash)", std::string(5000, 'x'), false, false,
        true},
    {"cut short by a failed transfer", content.substr(0, 3000), false, false, false},
    {"created and never written", "", false, false, false},
    {"longer than its entry", content + "more", false, false, false},
    {"a once entry of another size still only has to exist", "edited by the player", true, false, true},
    {"a critical entry cut short is hashed and fetched", content.substr(0, 3000), false, true, false},
};

TEST(QuickCheck, AFileOfAnotherSizeThanItsEntryIsNotTrusted)
{
    TestHost host;
    RecordingWindow window;
    for (const QuickRow& row : rows) {
        SCOPED_TRACE(row.what);
        TempDir dir;
        WorkingDirectory cwd(dir.path());
        dir.write("game.pak", row.local);
        File entry;
        entry.path = u"game.pak";
        entry.size = int64_t(content.size());
        entry.hash = md5Of(content);
        entry.timestamp = 5.0;
        entry.once = row.once;
        entry.critical = row.critical;
        EXPECT_EQ(isCurrent(entry, CheckMode{1, 9.0}, 0, &window.totalBar), row.current);
    }
}

} // namespace
