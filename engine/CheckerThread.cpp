#include "engine/CheckerThread.h"

#include "engine/DownloaderThread.h"
#include "engine/TransferFile.h"

#include <filesystem>
#include <system_error>

TCheckerThread::TCheckerThread(bool createSuspended, ProgressBarPort* bar, std::mutex* mutex, int32_t* index,
    std::vector<File>* list, CheckMode mode)
    : TThread(createSuspended)
    , quickCheck(mode.quickCheck)
    , checkedUpTo(mode.checkedUpTo)
    , files(list)
    , nextIndex(index)
    , checkMutex(mutex)
    , totalBar(bar)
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
    if (claimedIndex + 1 < files->size())
        ++*nextIndex;
    Queue([bar = totalBar, index = claimedIndex] { bar->SetPosition(static_cast<int64_t>(index)); });
    return entry;
}

void TCheckerThread::Execute()
{
    for (;;)
    {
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
    if (!fileExists(localPath(entry.path)))
        return false;
    if (entry.once)
        return true;
    if (entry.critical || mode.quickCheck == 0)
    {
        TThread::Synchronize([totalBar, claimedIndex] { totalBar->SetPosition(static_cast<int64_t>(claimedIndex)); });
        std::array<uint8_t, 16> md{};
        return hashFile(entry.path, md) && md == entry.hash;
    }
    // A comparison with a value that is not a number is false: the entry is fetched.
    // Files are written in place, so a transfer that was cut off or killed leaves a
    // file of another size than its entry behind: the time stamp does not vouch for it.
    std::error_code ec;
    const auto size = std::filesystem::file_size(localPath(entry.path), ec);
    return entry.timestamp <= mode.checkedUpTo && !ec && static_cast<int64_t>(size) == entry.size;
}
