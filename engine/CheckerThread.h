#pragma once
// One worker of local verification. Checkers claim list entries one at a time
// from a shared index and mark each entry current (size 0) or leave it for
// download. An entry is written only by the checker that claimed it.

#include "engine/File.h"
#include "engine/Thread.h"
#include "engine/UiPort.h"

#include <chrono>
#include <cstdint>
#include <mutex>
#include <vector>

// The claimed indexes on their way to the total bar. Handing every claim to the
// main thread costs more than judging an entry by its time stamp, so the checkers
// hand over the claimed index at most reportsPerSecond times a second, and always
// the terminating record's index, which ends the bar on the number of entries.
// Every call is made under the checkers' shared mutex, so the positions reach the
// bar in the order of the claims.
class ClaimReport
{
public:
    static constexpr int reportsPerSecond = 8;

    ClaimReport(ProgressBarPort* totalBar, unsigned checkers) : totalBar_(totalBar), checkers_(checkers) { }
    void claimed(uint64_t index, bool terminatingRecord);

private:
    ProgressBarPort* totalBar_;
    unsigned checkers_;
    std::chrono::steady_clock::time_point nextReport_{};
    unsigned checkersAtEnd_ = 0;
};

struct CheckMode
{
    int quickCheck;     // 1: non-critical entries are judged by their time stamp
    double checkedUpTo; // the newest time stamp known to be installed
};

class TCheckerThread final : public TThread
{
public:
    TCheckerThread(bool createSuspended, ProgressBarPort* totalBar, std::mutex* checkMutex, int32_t* nextIndex,
        std::vector<File>* files, CheckMode mode, ClaimReport* claimReport = nullptr);
    ~TCheckerThread() override;

    int quickCheck;
    double checkedUpTo;
    std::vector<File>* files;
    int32_t* nextIndex;
    std::mutex* checkMutex;
    ProgressBarPort* totalBar;
    uint64_t claimedIndex = 0;
    // Shared by the checkers of one verification; without it every claim is queued.
    ClaimReport* claimReport;

protected:
    void Execute() override;

private:
    // Takes the entry at the shared index; the last entry, the terminating record,
    // is never claimed away, so every checker stops there.
    File& claim();
    void check(File& entry);
};

// True when the entry's local file is current and needs no download.
bool isCurrent(const File& entry, CheckMode mode, uint64_t claimedIndex, ProgressBarPort* totalBar);
