/*
 * The update thread's construction and teardown, the setters of the pending UI block and the
 * main-thread code that applies it, and the status and failure reports. The update thread fills
 * `pending` through the chained setters. syncApplyPending then runs applyPending on the main
 * thread through Synchronize, which pushes each changed value to its control and clears its flag.
 * Failure reports store their reason in failure_ before showing the box, so the run's outcome
 * carries what the user was shown.
 */
#include "engine/DownloaderThread.h"

#include "engine/StatusText.h"

#include "platform/Resources.h"
#include "platform/Text.h"

#include <chrono>
#include <thread>

DownloadSettings::DownloadSettings(std::u16string url, std::u16string client, bool full, LabelPort* status,
    LabelPort* download, LabelPort* speed, ProgressBarPort* fileProgress, ProgressBarPort* totalProgress,
    ButtonPort* start, ButtonPort* check, TextsPort* textTable, bool skipPeer, bool skipHost)
    : updateUrl(std::move(url)),
      clientPath(std::move(client)),
      fullCheck(full),
      statusLabel(status),
      downloadLabel(download),
      speedLabel(speed),
      fileBar(fileProgress),
      totalBar(totalProgress),
      startButton(start),
      checkButton(check),
      texts(textTable),
      skipPeerCheck(skipPeer),
      skipHostCheck(skipHost)
{
}

// Each setter only records the value; nothing reaches a control until applyPending runs on the
// main thread.
PendingUi& PendingUi::setFilePosition(int64_t value)
{
    filePosition = value;
    filePositionChanged = true;
    return *this;
}

PendingUi& PendingUi::setFileMax(int64_t value)
{
    fileMax = value;
    fileMaxChanged = true;
    return *this;
}

PendingUi& PendingUi::setTotalPosition(int64_t value)
{
    totalPosition = value;
    totalPositionChanged = true;
    return *this;
}

PendingUi& PendingUi::setTotalMax(int64_t value)
{
    totalMax = value;
    totalMaxChanged = true;
    return *this;
}

PendingUi& PendingUi::setStatusText(std::u16string_view value)
{
    statusText = value;
    statusTextChanged = true;
    return *this;
}

PendingUi& PendingUi::setDownloadText(std::u16string_view value)
{
    downloadText = value;
    downloadTextChanged = true;
    return *this;
}

PendingUi& PendingUi::setSpeedText(std::u16string_view value)
{
    speedText = value;
    speedTextChanged = true;
    return *this;
}

// Nanoseconds since the steady clock's epoch, which matches the counterFrequency of 1'000'000'000
// that the constructor sets.
int64_t performanceCounter()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

namespace {

std::u16string executableFileName()
{
    return platform::Resources::executablePath().filename().u16string();
}

} // namespace

// checkerCount is at least 1, because hardware_concurrency may return 0.
TDownloaderThread::TDownloaderThread(
    bool createSuspended, const DownloadSettings& settings, TaskbarPort* const* taskbarSlot, double* checkedUpToSlot)
    : TThread(createSuspended),
      updateUrl(settings.updateUrl),
      clientPath(settings.clientPath),
      fullCheck(settings.fullCheck),
      statusLabel(settings.statusLabel),
      downloadLabel(settings.downloadLabel),
      speedLabel(settings.speedLabel),
      fileBar(settings.fileBar),
      totalBar(settings.totalBar),
      startButton(settings.startButton),
      checkButton(settings.checkButton),
      texts(settings.texts),
      skipPeerCheck(settings.skipPeerCheck),
      skipHostCheck(settings.skipHostCheck),
      taskbar(taskbarSlot),
      checkedUpTo(checkedUpToSlot),
      ownFileName(executableFileName()),
      checkerCount(std::max(1u, std::thread::hardware_concurrency()))
{
    // Request addresses are built by appending to this URL (updateUrl + "download.php", updateUrl
    // + a path + ".bz2"), so a missing trailing "/" ends the process with code 1.
    if (updateUrl.empty() || updateUrl.back() != u'/') {
        platform::messageBox(
            u"Address is not ending with \"/\"! (Did you use Setwright?)", u"Error", platform::MessageIcon::Error);
        platform::exitProcess(1);
    }
    // libcurl's global state is set up here and released by curl_global_cleanup in the destructor.
    if (curl_global_init(CURL_GLOBAL_DEFAULT) != 0)
        platform::assertionStop("curl_global_init(CURL_GLOBAL_DEFAULT) == 0", kEngineSource, 373);
    counterFrequency = 1'000'000'000;
    AfterConstruction();
}

TDownloaderThread::~TDownloaderThread()
{
    // Waits for the run to return before anything it uses goes. The run's easy handle is released,
    // and easyHandle cleared when it names that handle, before libcurl's global cleanup.
    WaitFor();
    runHandle_.reset();
    curl_global_cleanup();
    abandonTransfer();
}

void TDownloaderThread::applyPending()
{
    if (pending.filePositionChanged) {
        fileBar->SetPosition(pending.filePosition);
        pending.filePositionChanged = false;
    }
    if (pending.fileMaxChanged) {
        fileBar->SetMax(pending.fileMax);
        pending.fileMaxChanged = false;
    }
    if (pending.totalPositionChanged) {
        totalBar->SetPosition(pending.totalPosition);
        // Skipped when the window has no taskbar. The bar's max is read here, before a max changed
        // in the same call is applied below, so setTotalPosition(0).setTotalMax(n) gives the
        // taskbar the old max.
        if (TaskbarPort* bar = taskbar ? *taskbar : nullptr)
            bar->SetProgressValue(static_cast<uint64_t>(totalBar->Position()), static_cast<uint64_t>(totalBar->Max()));
        pending.totalPositionChanged = false;
    }
    if (pending.totalMaxChanged) {
        totalBar->SetMax(pending.totalMax);
        pending.totalMaxChanged = false;
    }
    if (pending.statusTextChanged) {
        statusLabel->SetCaption(pending.statusText);
        pending.statusTextChanged = false;
    }
    if (pending.downloadTextChanged) {
        downloadLabel->SetCaption(pending.downloadText);
        pending.downloadTextChanged = false;
    }
    if (pending.speedTextChanged) {
        speedLabel->SetCaption(pending.speedText);
        pending.speedTextChanged = false;
    }
}

void TDownloaderThread::applyButtons()
{
    // Both buttons follow the one flag; this runs on the main thread.
    startButton->SetEnabled(buttonsEnabled);
    checkButton->SetEnabled(buttonsEnabled);
}

void TDownloaderThread::syncApplyPending()
{
    Synchronize([this] { applyPending(); });
}

std::u16string TDownloaderThread::text(int number) const
{
    return texts->Strings(number);
}

std::u16string TDownloaderThread::textWithPath(int number, std::u16string_view path) const
{
    return withParameter(text(number), path);
}

void TDownloaderThread::reportText(int number)
{
    statusLabel->SetTag(number);
    pending.setStatusText(text(number));
    syncApplyPending();
}

void TDownloaderThread::reportTextWithPath(int number, std::u16string_view path)
{
    // The negative Tag tells this path-bearing text apart from the plain one set by reportText.
    statusLabel->SetTag(-number);
    pending.setStatusText(textWithPath(number, path));
    syncApplyPending();
}

void TDownloaderThread::showTransferLabels(bool visible)
{
    Synchronize([this, visible] {
        downloadLabel->SetVisible(visible);
        speedLabel->SetVisible(visible);
    });
}

void TDownloaderThread::showSpeedLabel(bool visible)
{
    Synchronize([this, visible] { speedLabel->SetVisible(visible); });
}

namespace {

// Why a request failed: the HTTP status of an error reply, libcurl's error text
// when the transfer itself failed. A transfer that the engine ended on purpose (a
// reply that is not bzip2) has only its status to tell.
std::string requestFailureText(const TDownloaderThread::RequestOutcome& request)
{
    // A status below 300 adds nothing. For example, status 503 with a failed transfer gives "HTTP
    // status 503; " followed by libcurl's error text. A successful transfer with status 200 gives
    // an empty text.
    std::string text;
    if (request.httpStatus >= 300)
        text = "HTTP status " + std::to_string(request.httpStatus);
    // CURLE_WRITE_ERROR is left out because it is what a callback that ends the transfer produces,
    // and libcurl's text would then say nothing useful.
    if (request.result != CURLE_OK && request.result != CURLE_WRITE_ERROR)
        text += (text.empty() ? "" : "; ") + request.errorText;
    return text;
}

} // namespace

void TDownloaderThread::noteFailure(std::u16string_view text, std::u16string_view caption)
{
    // Each call overwrites the earlier reason, so the latest box is the one the outcome keeps.
    failure_.reason = platform::utf16ToUtf8(caption) + ": " + platform::utf16ToUtf8(text);
}

void TDownloaderThread::reportFailure(std::u16string_view text, std::u16string_view caption)
{
    // The reason is stored before the box is shown, and the Tag is set to 3 before the box;
    // reportText then shows text 3 on the status line.
    noteFailure(text, caption);
    statusLabel->SetTag(textCouldNotUpdate);
    platform::messageBox(text, caption, platform::MessageIcon::Error);
    reportText(textCouldNotUpdate);
}

void TDownloaderThread::reportRequestFailure(std::u16string_view text)
{
    // Reads lastRequest, so it must run after the failed perform has filled it in.
    failure_.requestFailure = requestFailureText(lastRequest);
    reportFailure(text, kUnableToDownload);
}
