#pragma once
// The update thread: one update run at a time, reporting to the window through
// the `pending` block and the main-thread calls of engine/UiPort.h. The class is
// spread over several sources by concern:
//   DownloaderThread.cpp          construction, pending values, status reports
//   DownloaderThreadTransfer.cpp  libcurl options and callbacks, decoding, hashing
//   DownloaderThreadVerify.cpp    local verification with the checker threads
//   UpdateRun.cpp                 the update run (Execute)
//   DownloadPhase.cpp             the download phase
//   SelfUpdate.cpp                self-update and the hand-over script
//   ManifestSignature.cpp         the signature check of the manifest

#include "engine/CurlHandle.h"
#include "engine/DiskSpace.h"
#include "engine/File.h"
#include "engine/ParallelBzip2.h"
#include "engine/ResumeJournal.h"
#include "engine/Signature.h"
#include "engine/Thread.h"
#include "engine/TransferFile.h"
#include "engine/UiPort.h"
#include "platform/Host.h"

#include <array>
#include <chrono>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <curl/curl.h>

// What the window hands to an update thread. The strings are owned; the controls
// are borrowed from the window, which outlives every run.
struct DownloadSettings
{
    std::u16string updateUrl;
    std::u16string clientPath;
    bool fullCheck = false;
    LabelPort* statusLabel = nullptr;
    LabelPort* downloadLabel = nullptr;
    LabelPort* speedLabel = nullptr;
    ProgressBarPort* fileBar = nullptr;
    ProgressBarPort* totalBar = nullptr;
    ButtonPort* startButton = nullptr;
    ButtonPort* checkButton = nullptr;
    TextsPort* texts = nullptr;
    bool skipPeerCheck = false;
    bool skipHostCheck = false;

    DownloadSettings(std::u16string updateUrl, std::u16string clientPath, bool fullCheck, LabelPort* statusLabel,
        LabelPort* downloadLabel, LabelPort* speedLabel, ProgressBarPort* fileBar, ProgressBarPort* totalBar,
        ButtonPort* startButton, ButtonPort* checkButton, TextsPort* texts, bool skipPeerCheck, bool skipHostCheck);
};

// UI values collected by the update thread until the main thread applies them.
// Each setter marks its value changed and returns the block, so that several
// chain in one expression.
struct PendingUi
{
    int64_t filePosition = 0;
    int64_t fileMax = 0;
    int64_t totalPosition = 0;
    int64_t totalMax = 0;
    std::u16string statusText;
    std::u16string downloadText;
    std::u16string speedText;
    bool filePositionChanged = false;
    bool totalPositionChanged = false;
    bool fileMaxChanged = false;
    bool totalMaxChanged = false;
    bool statusTextChanged = false;
    bool downloadTextChanged = false;
    bool speedTextChanged = false;

    PendingUi& setFilePosition(int64_t value);
    PendingUi& setFileMax(int64_t value);
    PendingUi& setTotalPosition(int64_t value);
    PendingUi& setTotalMax(int64_t value);
    PendingUi& setStatusText(std::u16string_view value);
    PendingUi& setDownloadText(std::u16string_view value);
    PendingUi& setSpeedText(std::u16string_view value);
};

// Numbers of the window's texts that the engine shows.
enum TextNumber : int
{
    textChecking = 1,       // "Checking files, please wait..."
    textCouldNotUpdate = 3, // "Could not update files"
    textDownloading = 4,    // "Downloading " followed by a path
    textDownloadComplete = 6,
    textUpToDate = 7,
    textDownloadingList = 8,
    textFileInUse = 16,
    textCaseSensitive = 17,
};

// The icon of message boxes that show a path or a server reply without an icon.
inline constexpr platform::MessageIcon kNoIcon = platform::MessageIcon::None;

// The source name that assertion stops of the update engine report.
inline constexpr std::string_view kEngineSource = "Units\\DownloaderThread";

// The entry limit above which a file gets a request of its own.
inline constexpr int64_t largeFileLimit = 9 * 1048576;

// A request that receives nothing for this long has stalled: it is aborted and
// sent once more; a second stall fails it.
inline constexpr std::chrono::milliseconds stallTimeout = std::chrono::seconds(60);

// Process-wide transfer state, used by one update thread at a time: the transfer
// handle of the update run (owned by the run, null outside one), and the last
// reply that did not start a bzip2 stream (shown by the download phase).
extern CURL* easyHandle;
extern std::u16string lastReply;

// The caption of the box that reports a failed request.
inline constexpr std::u16string_view kUnableToDownload = u"Unable to download...";

// How an update run ended, for a host that acts on it (launcher-cli, tests); the
// window shows the run on its controls and ignores it.
struct UpdateOutcome
{
    enum class Result
    {
        upToDate,             // no file needed download
        updated,              // every file that needed it is downloaded and installed
        failed,               // see `reason`
        selfUpdateHandedOver, // the new launcher is in place; the hand-over script restarts it
    };
    Result result = Result::failed;
    // Why a failed run failed, in English: its failure box as "caption: text", or
    // the message of the error that ended it.
    std::string reason;
    // Why a failed request failed, when the request itself did: the HTTP status of
    // an error reply, libcurl's error text. Empty when the engine refused a reply.
    std::string requestFailure;
    // The download phase failed: the run ends the process, as the window's Close
    // command does, without its finish.
    bool endsProcess = false;
};

// The steady clock in nanoseconds; `counterFrequency` ticks per second.
int64_t performanceCounter();

class TDownloaderThread : public TThread
{
public:
    TDownloaderThread(
        bool createSuspended, const DownloadSettings& settings, TaskbarPort* const* taskbar, double* checkedUpTo);
    ~TDownloaderThread() override;

    // --- settings, copied from DownloadSettings
    std::u16string updateUrl;
    std::u16string clientPath;
    bool fullCheck;
    LabelPort* statusLabel;
    LabelPort* downloadLabel;
    LabelPort* speedLabel;
    ProgressBarPort* fileBar;
    ProgressBarPort* totalBar;
    ButtonPort* startButton;
    ButtonPort* checkButton;
    TextsPort* texts;
    bool skipPeerCheck;
    bool skipHostCheck;

    // --- run state
    TaskbarPort* const* taskbar; // the window's taskbar pointer; null behind it when there is none
    double* checkedUpTo;         // the process-wide newest installed time stamp
    int64_t intervalStart = 0;
    int64_t counterNow = 0;
    int64_t counterFrequency = 0;
    bool buttonsEnabled = false;
    File* current = nullptr; // the entry a transfer is writing, in a list closed by a terminating record
    int32_t bzError = 0;
    OutputFile file;
    std::string requestUrl;
    std::unique_ptr<std::string> manifestBuffer;
    int64_t bytesReceived = 0;
    int64_t bytesToDownload = 0;
    int64_t sampleBytes = 0;
    PendingUi pending;

    // The running launcher's file name (no folder). A list entry with exactly this
    // path is written beside it under the name + ".new".
    std::u16string ownFileName;
    // Checker threads that verification starts: one per logical processor.
    unsigned checkerCount;

    // --- main-thread operations (run through Synchronize)
    void applyPending();
    void applyButtons();

    // --- reporting from the update thread
    // Applies `pending` on the main thread and waits for it.
    void syncApplyPending();
    // Shows text `number` on the status line (Tag = number).
    void reportText(int number);
    // Shows text `number` followed by `path` on the status line (Tag = -number).
    void reportTextWithPath(int number, std::u16string_view path);
    // Shows or hides the size and speed lines on the main thread.
    void showTransferLabels(bool visible);
    void showSpeedLabel(bool visible);
    // Text `number` of the window's texts.
    std::u16string text(int number) const;
    // Text `number` with `path` where it holds "%s", else followed by it: the one
    // rule of every status line that shows a path.
    std::u16string textWithPath(int number, std::u16string_view path) const;

    // --- transfer pipeline (libcurl callbacks: `thr` is the thread)
    static size_t onHeader(char* line, size_t size, size_t count, void* thr);
    static size_t onManifestData(char* data, size_t size, size_t count, void* thr);
    static size_t onFileData(char* data, size_t size, size_t count, void* thr);

    // CURLOPT_SSL_VERIFYPEER/VERIFYHOST 0 only when the settings switch them off.
    void setTlsOptions(CURL* handle) const;
    // The options of the manifest request, without the URL.
    void setManifestOptions(CURL* handle);
    // The write options shared by the self download, large-file and batch requests.
    void setFileOptions(CURL* handle);
    // curl_easy_perform, then rethrows an error that a callback raised and could not
    // let through libcurl.
    CURLcode perform(CURL* handle);
    // Closes the output file and ends the decoder: after a failed request, and when
    // the thread is destroyed.
    void abandonTransfer();

    // --- stalls (DownloaderThreadStall.cpp)
    // stallTimeout; tests shorten it.
    std::chrono::milliseconds stallLimit = stallTimeout;
    // Has the handle report to the thread while it waits, so that a stall is seen.
    void setStallWatch(CURL* handle);
    // True when the last perform ended because nothing arrived for stallLimit.
    bool requestStalled() const { return stalled_; }
    // Writes `current` from its start again: its file emptied, its digest and its
    // decoder restarted, for a request that asks for its stream anew. The phase's
    // first entry is opened as the first chunk opens it (the launcher's own file
    // under its ".new" name). False after reporting a file that cannot be created.
    bool restartCurrentEntry(bool firstOfPhase);

    // --- verification
    // Reduces `list` to the entries that need download, followed by a terminating
    // record (or to nothing), and sets `bytesToDownload`.
    void verifyFiles(std::vector<File>& list, int quickCheck, double checkedUpTo);

    // --- download phase and self-update (their own sources)
    bool downloadFiles(std::vector<File>& list);
    // Creates the folders the entries need; false after reporting one that cannot
    // be created (or a path that leaves the game folder).
    bool prepareDirectories(const std::vector<File>& list);
    int selfUpdate(File self);

    // The most the launcher's own entry may decode to when the manifest gives it no
    // size: far above any launcher, and not taken from the manifest, so that an
    // endless stream still ends.
    int64_t selfSizeLimit = int64_t(4) << 30;
    // Set while selfUpdate's transfer runs.
    bool selfDownload = false;

    // Set when a written file's digest differed from its entry: the phase then ends
    // as failed, so that the entry is fetched again instead of being trusted.
    bool hashMismatch = false;
    // The launcher's folder, where data.dat (below clientPath's folder) lives;
    // empty: the running executable's folder. A host that is not the launcher
    // (launcher-cli) names the game folder here.
    std::filesystem::path launcherFolder;
    // Set by a host that is not the launcher: called with the manifest's `self`
    // entry in place of selfUpdate, which would replace the running program.
    std::function<void(const File& self)> foreignSelfEntry;
    // Set by a host that lists every file it fetched (launcher-cli): called on the
    // update thread once a downloaded entry is written, with whether its digest
    // matched.
    std::function<void(const File& entry, bool digestMatches)> entryWritten;
    // How the run ended: set when Execute returns (read it after WaitFor), and
    // before the process is ended after a failed download phase.
    UpdateOutcome outcome;
    // The latest request's outcome: libcurl's result and error text, and the HTTP
    // status (0 without a reply). Written and read on the update thread.
    struct RequestOutcome
    {
        CURLcode result = CURLE_OK;
        long httpStatus = 0;
        std::string errorText;
    };
    RequestOutcome lastRequest;
    // launcherFolder, or the running executable's folder.
    std::filesystem::path launcherFolderPath() const;
    // The free-space query of the disk-space check; tests put a recorder here.
    std::function<std::optional<FreeSpace>(const std::filesystem::path&)> freeSpaceQuery = queryFreeSpace;
    // The files this run has written and checked, beside data.dat; null outside a
    // run. Verification in quick mode trusts what it vouches for.
    std::unique_ptr<ResumeJournal> resumeJournal;
    // The newest time stamp of the entries the journal vouched for in this run's
    // verification; 0.0 when it vouched for none.
    double resumedUpTo = 0.0;

    // The publisher's key from the launcher's resources. With one, a manifest is
    // installed only when files.xml.sig signs it with this key and it is not older
    // than the newest one accepted before; nothing: manifests are not checked.
    std::optional<PublisherKey> publisherKey = loadPublisherKey();
    // Fetches files.xml.sig and checks manifestBuffer against it; false after a
    // box naming the problem (ManifestSignature.cpp). True at once without a key.
    bool checkSignedManifest();

private:
    bool downloadLargeFile();
    bool downloadBatches(std::vector<File>& list);
    // Ends a failed request: closes the output and reports it. Returns false.
    bool failRequest(std::u16string_view message);
    // The report of a failed step: the status line's Tag 3, the box (`text` with
    // `caption` and the error icon), then text 3 on the status line. The box is
    // the run's failure reason.
    void reportFailure(std::u16string_view text, std::u16string_view caption);
    // reportFailure with the caption "Unable to download...", and why the latest
    // request failed as the run's request failure.
    void reportRequestFailure(std::u16string_view text);
    // Keeps what a failure box says as the run's failure reason.
    void noteFailure(std::u16string_view text, std::u16string_view caption);
    // Why the run failed, as far as it is known.
    UpdateOutcome failure_;
    // False after showing the disk-space box: the entries do not fit.
    bool checkDiskSpace(const std::vector<File>& list);
    // Writes the journal's collected group: at the end of every request.
    void commitJournal();
    // The update run's steps (UpdateRun.cpp).
    UpdateOutcome runUpdate();
    bool fetchManifest();
    bool acceptSignedManifest(const PublicKey& key, std::string_view signatureFile);
    bool refuseManifest(std::u16string_view reason);
    // Finishes the run and returns its outcome: `result`, with the failure's reason
    // when it failed.
    UpdateOutcome finishRun(UpdateOutcome::Result result);

public:
protected:
    void Execute() override;

private:
    size_t receiveHeader(std::string_view line);
    size_t receiveManifestData(const char* data, size_t n);
    size_t receiveFileData(const char* data, size_t n);
    bool prepareFirstChunk();
    bool openOutput(const std::u16string& path, bool firstEntry);
    bool finishEntry();
    // The decoder's sink: hashes and writes decoded bytes of the current entry.
    int writeDecoded(const char* data, size_t decoded);
    Bzip2Sink decodeSink();
    bool takeDecodeStep(const Bzip2Step& step, std::string_view chunk, size_t stepStart);
    bool settleReply();
    bool startNextEntry();
    void reportChunkProgress(size_t n);
    // The most the current entry's stream may decode to.
    int64_t decodeLimit() const;
    int64_t readTotalBarMax();

    std::exception_ptr callbackError_;
    // Set while the file reply of the running request has been taken so far.
    bool settleAfterReply_ = false;
    // The reply's latest chunk, for a failure found once the reply has ended.
    std::string lastChunk_;
    // The run's handle, published as `easyHandle` while the run holds it.
    PublishedCurlHandle runHandle_{easyHandle};

    static int onProgress(void* thr, curl_off_t, curl_off_t received, curl_off_t, curl_off_t);
    int watchTransfer(curl_off_t received);
    void startStallWatch();
    int64_t lastDataAt_ = 0;
    curl_off_t lastReceived_ = -1;
    bool stalled_ = false;
};

// The speed line: "%.0f B/s", "%.0f KB/s" or "%.1f MB/s" by strict thresholds.
std::u16string formatSpeed(double bytesPerSecond);
// The size line of a file phase, e.g. "12 MB of 1.5 GB (0%)".
std::u16string formatTransferSize(int64_t bytesReceived, int64_t bytesToDownload);
// The size line of the manifest request: "%.1lf MB of %.1f MB".
std::u16string formatManifestSize(int64_t received, int64_t total);

// One-shot bzip2 compression; stops the program when the library fails.
std::string compressBuffer(const char* source, unsigned sourceLen, int blockSize100k, int verbosity, int workFactor);

// The MD5 digest of a file. When it cannot be opened, shows a box with the path
// and the system error number and returns false. Safe to call from any thread.
bool hashFile(std::u16string_view path, std::array<uint8_t, 16>& md);
