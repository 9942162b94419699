#include "engine/CheckerThread.h"

#include "engine/DownloaderThread.h"
#include "engine/TransferFile.h"

TCheckerThread::TCheckerThread(bool createSuspended, ProgressBarPort* bar, std::mutex* mutex, int32_t* index,
    std::vector<File>* list, CheckMode mode, ClaimReport* report)
    : TThread(createSuspended),
      quickCheck(mode.quickCheck),
      checkedUpTo(mode.checkedUpTo),
      files(list),
      nextIndex(index),
      checkMutex(mutex),
      totalBar(bar),
      claimReport(report)
{
    AfterConstruction();
}

TCheckerThread::~TCheckerThread()
{
    WaitFor();
}

File& TCheckerThread::claim()
{
    std::lock_guard lock(*checkMutex);
    claimedIndex = static_cast<uint64_t>(*nextIndex);
    File& entry = (*files)[claimedIndex];
    const bool terminatingRecord = claimedIndex + 1 == files->size();
    if (!terminatingRecord)
        ++*nextIndex;
    if (claimReport)
        claimReport->claimed(claimedIndex, terminatingRecord);
    else
        Queue([bar = totalBar, index = claimedIndex] { bar->SetPosition(static_cast<int64_t>(index)); });
    return entry;
}

void ClaimReport::claimed(uint64_t index, bool terminatingRecord)
{
    if (terminatingRecord) {
        // Every checker ends on the terminating record; its index is handed over once,
        // by the last checker to get there: the others have then set their last
        // positions, so the bar ends on the entry count.
        if (++checkersAtEnd_ < checkers_)
            return;
    } else {
        const auto now = std::chrono::steady_clock::now();
        if (now < nextReport_)
            return;
        nextReport_ = now + std::chrono::milliseconds(1000) / reportsPerSecond;
    }
    TThread::Queue([bar = totalBar_, index] { bar->SetPosition(static_cast<int64_t>(index)); });
}

void TCheckerThread::Execute()
{
    for (;;) {
        File& entry = claim();
        if (claimedIndex + 1 == files->size())
            return;
        check(entry);
    }
}

void TCheckerThread::check(File& entry)
{
    if (entry.size == 0)
        return;
    if (isCurrent(entry, CheckMode{quickCheck, checkedUpTo}, claimedIndex, totalBar))
        entry.size = 0;
}

bool isCurrent(const File& entry, CheckMode mode, uint64_t claimedIndex, ProgressBarPort* totalBar)
{
    // One look at the file tells both whether it exists and its size.
    const std::optional<int64_t> size = existingFileSize(localPath(entry.path));
    if (!size)
        return false;
    if (entry.once)
        return true;
    if (entry.critical || mode.quickCheck == 0) {
        TThread::Synchronize([totalBar, claimedIndex] { totalBar->SetPosition(static_cast<int64_t>(claimedIndex)); });
        std::array<uint8_t, 16> md{};
        return hashFile(entry.path, md) && md == entry.hash;
    }
    // A comparison with a value that is not a number is false: the entry is fetched.
    // Files are written in place, so a transfer that was cut off or killed leaves a
    // file of another size than its entry behind: the time stamp does not vouch for it.
    return entry.timestamp <= mode.checkedUpTo && *size == entry.size;
}
