#pragma once
// One worker of local verification. Checkers claim list entries one at a time
// from a shared index and mark each entry current (size 0) or leave it for
// download. An entry is written only by the checker that claimed it.

#include "engine/File.h"
#include "engine/Thread.h"
#include "engine/UiPort.h"

#include <cstdint>
#include <mutex>
#include <vector>

struct CheckMode
{
    int quickCheck;     // 1: non-critical entries are judged by their time stamp
    double checkedUpTo; // the newest time stamp known to be installed
};

class TCheckerThread final : public TThread
{
public:
    TCheckerThread(bool createSuspended, ProgressBarPort* totalBar, std::mutex* checkMutex, int32_t* nextIndex,
        std::vector<File>* files, CheckMode mode);
    ~TCheckerThread() override;

    int quickCheck;
    double checkedUpTo;
    std::vector<File>* files;
    int32_t* nextIndex;
    std::mutex* checkMutex;
    ProgressBarPort* totalBar;
    uint64_t claimedIndex = 0;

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
