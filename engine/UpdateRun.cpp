// The update run: manifest, parse, self-update check, verification, download
// phase and the bookkeeping of checkedUpTo, in this order and nowhere else.

#include "engine/UpdateRun.h"

#include "engine/DownloaderThread.h"
#include "engine/Manifest.h"
#include "engine/Settings.h"
#include "platform/Text.h"

#include <algorithm>

void orderLargeFirst(std::vector<File>& list)
{
    auto boundary = std::find_if(list.begin(), list.end(), [](const File& f) { return f.size <= largeFileLimit; });
    if (boundary == list.end())
        return;
    for (auto it = boundary + 1; it != list.end(); ++it)
        if (it->size > largeFileLimit)
            std::iter_swap(it, boundary++);
}

double newestTimestamp(const std::vector<File>& list)
{
    double newest = list.empty() ? 0.0 : list.front().timestamp;
    for (const File& f : list)
        if (f.timestamp > newest)
            newest = f.timestamp;
    return newest;
}

namespace {

UpdateOutcome outcomeOf(UpdateOutcome::Result result)
{
    UpdateOutcome outcome;
    outcome.result = result;
    return outcome;
}

} // namespace

void TDownloaderThread::Execute()
{
    try {
        outcome = runUpdate();
    } catch (const std::exception& e) {
        // The buttons stay disabled: the run ends here without its finish.
        outcome = UpdateOutcome();
        outcome.reason = e.what();
        platform::showException(e.what());
    }
    runHandle_.reset();
    if (outcome.endsProcess)
        platform::exitProcess(0); // as the window's Close command: no finish
}

// Steps 2 to 9: the manifest into manifestBuffer. False after reporting a failure.
bool TDownloaderThread::fetchManifest()
{
    showTransferLabels(true);
    buttonsEnabled = false;
    Synchronize([this] { applyButtons(); });
    reportText(textDownloadingList);

    requestUrl = platform::utf16ToUtf8(updateUrl) + "files.xml";
    manifestBuffer = std::make_unique<std::string>();
    curl_easy_setopt(easyHandle, CURLOPT_URL, requestUrl.c_str());
    setManifestOptions(easyHandle);

    showSpeedLabel(true);
    pending.setSpeedText(u"");
    syncApplyPending();
    intervalStart = performanceCounter();
    CURLcode result = perform(easyHandle);
    if (result != CURLE_OK && requestStalled()) {
        // A stalled manifest is asked for once more, from its start.
        manifestBuffer->clear();
        intervalStart = performanceCounter();
        result = perform(easyHandle);
    }
    curl_easy_reset(easyHandle);
    if (result != CURLE_OK) {
        reportRequestFailure(current ? current->path : u"");
        return false;
    }
    pending.setStatusText(u"").setSpeedText(u"");
    showTransferLabels(false);
    syncApplyPending();
    return true;
}

UpdateOutcome TDownloaderThread::runUpdate()
{
    using Result = UpdateOutcome::Result;
    if (!runHandle_.open()) {
        reportRequestFailure(u"");
        return finishRun(Result::failed);
    }
    if (!fetchManifest() || !checkSignedManifest())
        return finishRun(Result::failed);

    FileSet set = makeFileSet();
    File self;
    if (!parseManifest(*manifestBuffer, set, self)) {
        failure_.reason = "Error in XML file!: files.xml";
        return finishRun(Result::failed);
    }

    if (!self.path.empty()) {
        if (foreignSelfEntry)
            foreignSelfEntry(self);
        else {
            const int result = selfUpdate(self);
            if (result == 1)
                return outcomeOf(Result::selfUpdateHandedOver); // the application is closing
            if (result == -1)
                return finishRun(Result::failed);
        }
    }

    std::vector<File> list(set.begin(), set.end());
    set.clear();
    const auto dataDat = dataDatPath(launcherFolderPath() / ownFileName, clientPath);
    resumeJournal = std::make_unique<ResumeJournal>(ResumeJournal::pathBeside(dataDat));
    const double installed = *checkedUpTo;
    const bool quick = !fullCheck && installed != 0.0;
    verifyFiles(list, quick ? 1 : 0, installed);
    orderLargeFirst(list);
    // Entries that an interrupted run installed count as downloaded by this one.
    const bool resumed = resumedUpTo != 0.0;
    const double newest = std::max(newestTimestamp(list), resumedUpTo);

    if (!downloadFiles(list)) {
        // The files the run finished stay installed for the next start.
        resumeJournal->flush();
        UpdateOutcome failed = failure_;
        failed.endsProcess = true;
        return failed;
    }
    if ((!list.empty() || resumed) && newest > *checkedUpTo) {
        writeDataDat(dataDat, newest);
        *checkedUpTo = newest;
    }
    // Everything the journal named is installed now and vouched for by data.dat; a
    // journal left by a run killed after writing data.dat goes too.
    resumeJournal->clear();
    resumeJournal.reset();
    return finishRun(list.empty() ? Result::upToDate : Result::updated);
}

// Step 17: both bars full, taskbar progress off, buttons enabled. The status line
// keeps the run's last report.
UpdateOutcome TDownloaderThread::finishRun(UpdateOutcome::Result result)
{
    runHandle_.reset();
    showTransferLabels(false);
    pending.setFileMax(1).setFilePosition(1).setTotalMax(1).setTotalPosition(1).setDownloadText(u"").setSpeedText(u"");
    syncApplyPending();
    if (TaskbarPort* bar = taskbar ? *taskbar : nullptr)
        Synchronize([bar] { bar->SetProgressState(TaskbarState::NoProgress); });
    buttonsEnabled = true;
    Synchronize([this] { applyButtons(); });
    return result == UpdateOutcome::Result::failed ? failure_ : outcomeOf(result);
}
