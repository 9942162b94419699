// Local verification: the checker threads mark current entries, then the list is
// reduced to what must be downloaded.

#include "engine/CheckerThread.h"
#include "engine/DownloaderThread.h"

#include <algorithm>
#include <memory>
#include <mutex>

namespace {

// Critical entries go first, in their order; the others may change theirs.
void moveCriticalFirst(std::vector<File>& list)
{
    auto boundary = std::find_if(list.begin(), list.end(), [](const File& f) { return !f.critical; });
    if (boundary == list.end())
        return;
    for (auto it = boundary + 1; it != list.end(); ++it)
        if (it->critical)
            std::iter_swap(it, boundary++);
}

// Drops the entries marked current (and the terminating record); returns the sum
// of the sizes left.
int64_t keepEntriesToDownload(std::vector<File>& list)
{
    std::erase_if(list, [](const File& f) { return f.size == 0; });
    int64_t total = 0;
    for (const File& f : list)
        total += f.size;
    return total;
}

} // namespace

void TDownloaderThread::verifyFiles(std::vector<File>& list, int quickCheck, double checkedUpToValue)
{
    if (Terminated())
        return;
    moveCriticalFirst(list);

    statusLabel->SetTag(textChecking);
    pending.setStatusText(text(textChecking)).setTotalMax(static_cast<int64_t>(list.size())).setTotalPosition(0);
    syncApplyPending();

    std::mutex checkMutex;
    int32_t nextIndex = 0;
    list.emplace_back();
    ClaimReport claimReport(totalBar, checkerCount);
    std::vector<std::unique_ptr<TCheckerThread>> checkers;
    for (unsigned i = 0; i < checkerCount; ++i)
        checkers.push_back(std::make_unique<TCheckerThread>(
            false, totalBar, &checkMutex, &nextIndex, &list, CheckMode{quickCheck, checkedUpToValue}, &claimReport));
    while (!checkers.empty())
        checkers.pop_back(); // the destructor waits for the checker to end
    // Files an interrupted run wrote and checked count as installed; a Full check
    // hashes them instead.
    resumedUpTo = quickCheck == 1 && resumeJournal ? resumeJournal->markInstalled(list) : 0.0;

    bytesToDownload = keepEntriesToDownload(list);
    if (!list.empty())
        list.emplace_back();

    pending.setStatusText(u"");
    syncApplyPending();
}
