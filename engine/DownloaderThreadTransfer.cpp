// The transfer pipeline: libcurl options and callbacks, the streaming bzip2 decode
// with MD5 and in-place writes, and the size and speed texts.

#define OPENSSL_SUPPRESS_DEPRECATED
#include "engine/DownloaderThread.h"

#include "engine/Error.h"
#include "engine/Manifest.h"
#include "engine/ParallelBzip2.h"
#include "engine/SystemError.h"
#include "platform/Text.h"

#include <bzlib.h>
#include <openssl/md5.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>

CURL* easyHandle = nullptr;
std::u16string lastReply;

namespace {

// The decoder of the current entry's stream, process-wide like the handle. It
// decodes a stream's blocks on one worker per logical processor and hands the
// output over in order; the streams of a batch follow each other with `next`,
// which keeps what the decoder has read ahead.
struct Decoder
{
    Bzip2Parallel parallel;

    int start() { return parallel.start(); }
    int next() { return parallel.next(); }
    void end() { parallel.end(); }
    int64_t decodedBytes() const { return parallel.decodedBytes(); }
};

Decoder decoder;
MD5_CTX c;

constexpr size_t kBufferSize = 65536;
// What the decode sink returns after it has reported a failed write.
constexpr int kWriteFailed = 1000;

// The progress of received chunks reaches the window at most this often (in
// counter ticks per second): each hand-over waits for the main thread, and one per
// chunk made the window the bound of a fast transfer. Values set in between stay
// pending and go with the next hand-over, in the usual order of applying them.
constexpr int64_t kProgressReportsPerSecond = 4;
int64_t lastProgressReport = 0;

void checkEngine(bool ok, const char* expression, int line)
{
    if (!ok)
        platform::assertionStop(expression, kEngineSource, line);
}

#define ENGINE_CHECK(expr) checkEngine((expr), #expr, __LINE__)

std::u16string widen(const char* text)
{
    return std::u16string(text, text + std::strlen(text));
}

// A chunk of reply bytes as text, for boxes and `lastReply`.
std::u16string replyText(const char* data, size_t n)
{
    return platform::utf8ToUtf16(std::string_view(data, n));
}

} // namespace

// ---------------------------------------------------------------- texts

std::u16string formatSpeed(double speed)
{
    char text[64] = {};
    if (speed < 1000)
        std::snprintf(text, sizeof text, "%.0f B/s", speed);
    else if (speed < 1000000)
        std::snprintf(text, sizeof text, "%.0f KB/s", speed * 0.001);
    else
        std::snprintf(text, sizeof text, "%.1f MB/s", speed * 1e-6);
    return widen(text);
}

std::u16string formatTransferSize(int64_t received, int64_t toDownload)
{
    char text[256] = {};
    int used = 0;
    if (received > 1000000000)
        used = std::snprintf(text, sizeof text, "%.1lf GB of ", received * 1e-9);
    else
        used = std::snprintf(text, sizeof text, "%.0lf MB of ", received * 1e-6);
    // A launcher entry without a size gives -1, which would print as "-0 MB".
    const int64_t total = std::max<int64_t>(toDownload, 0);
    if (total > 1000000000)
        used += std::snprintf(text + used, sizeof text - used, "%.1lf GB", total * 1e-9);
    else
        used += std::snprintf(text + used, sizeof text - used, "%.0lf MB", total * 1e-6);
    // Nothing to measure against (a launcher entry of size 0 or none): 0 %.
    const int64_t percent = toDownload > 0 ? 100 * received / toDownload : 0;
    std::snprintf(text + used, sizeof text - used, " (%u%%)", static_cast<unsigned>(percent));
    return widen(text);
}

std::u16string formatManifestSize(int64_t received, int64_t total)
{
    char text[256] = {};
    std::snprintf(text, sizeof text, "%.1lf MB of %.1f MB", received * 1e-6, total * 1e-6);
    return widen(text);
}

// ---------------------------------------------------------------- options

void TDownloaderThread::setTlsOptions(CURL* handle) const
{
    if (skipPeerCheck)
        curl_easy_setopt(handle, CURLOPT_SSL_VERIFYPEER, 0L);
    if (skipHostCheck)
        curl_easy_setopt(handle, CURLOPT_SSL_VERIFYHOST, 0L);
}

void TDownloaderThread::setManifestOptions(CURL* handle)
{
    curl_easy_setopt(handle, CURLOPT_WRITEDATA, this);
    curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, &TDownloaderThread::onManifestData);
    curl_easy_setopt(handle, CURLOPT_HEADERFUNCTION, &TDownloaderThread::onHeader);
    curl_easy_setopt(handle, CURLOPT_HEADERDATA, this);
    setTlsOptions(handle);
    setStallWatch(handle);
}

void TDownloaderThread::setFileOptions(CURL* handle)
{
    curl_easy_setopt(handle, CURLOPT_WRITEDATA, this);
    curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, &TDownloaderThread::onFileData);
    setTlsOptions(handle);
    setStallWatch(handle);
}

CURLcode TDownloaderThread::perform(CURL* handle)
{
    callbackError_ = nullptr;
    char errorText[CURL_ERROR_SIZE] = "";
    curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, errorText);
    startStallWatch();
    settleAfterReply_ = false;
    CURLcode result = curl_easy_perform(handle);
    curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, nullptr);
    // A file reply that was not refused may hold streams whose ends wait for their
    // blocks; they belong to this request. One that fails now fails the request as a
    // refused chunk would have.
    if (std::exchange(settleAfterReply_, false) && !callbackError_ && !settleReply())
        result = CURLE_WRITE_ERROR;
    lastRequest.result = result;
    lastRequest.httpStatus = 0;
    curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &lastRequest.httpStatus);
    lastRequest.errorText = errorText[0] ? errorText : curl_easy_strerror(result);
    if (std::exception_ptr error = std::exchange(callbackError_, nullptr))
        std::rethrow_exception(error);
    return result;
}

void TDownloaderThread::abandonTransfer()
{
    file.close();
    decoder.end();
}

// ---------------------------------------------------------------- callbacks
// An exception must not unwind through libcurl: a callback keeps it, aborts the
// transfer, and perform() raises it again.

namespace {

// Runs one libcurl callback's work; an exception is kept in `error` and ends the
// transfer (a zero return aborts it).
template<typename Work>
size_t guarded(std::exception_ptr& error, Work&& work)
{
    try {
        return work();
    } catch (...) {
        error = std::current_exception();
        return 0;
    }
}

} // namespace

size_t TDownloaderThread::onHeader(char* line, size_t size, size_t count, void* thr)
{
    auto* self = static_cast<TDownloaderThread*>(thr);
    return guarded(self->callbackError_, [&] { return self->receiveHeader(std::string_view(line, size * count)); });
}

size_t TDownloaderThread::onManifestData(char* data, size_t size, size_t count, void* thr)
{
    auto* self = static_cast<TDownloaderThread*>(thr);
    return guarded(self->callbackError_, [&] { return self->receiveManifestData(data, size * count); });
}

size_t TDownloaderThread::onFileData(char* data, size_t size, size_t count, void* thr)
{
    auto* self = static_cast<TDownloaderThread*>(thr);
    return guarded(self->callbackError_, [&] { return self->receiveFileData(data, size * count); });
}

size_t TDownloaderThread::receiveHeader(std::string_view line)
{
    const size_t at = line.find("Content-Length:");
    if (at == std::string_view::npos)
        return line.size();
    const std::string value(line.substr(line.find(':', at) + 1));
    long long length = 0;
    // A header without a number leaves the bars alone.
    if (std::sscanf(value.c_str(), "%lld", &length) != 1)
        return line.size();
    pending.setFilePosition(0).setFileMax(length).setTotalPosition(0).setTotalMax(length);
    syncApplyPending();
    return line.size();
}

int64_t TDownloaderThread::readTotalBarMax()
{
    int64_t max = 0;
    Synchronize([this, &max] { max = totalBar->Max(); });
    return max;
}

size_t TDownloaderThread::receiveManifestData(const char* data, size_t n)
{
    if (!manifestBuffer)
        manifestBuffer = std::make_unique<std::string>();
    manifestBuffer->append(data, n);
    const auto received = static_cast<int64_t>(manifestBuffer->size());
    pending.setFilePosition(received).setTotalPosition(received).setDownloadText(
        formatManifestSize(received, readTotalBarMax()));
    counterNow = performanceCounter();
    const double seconds = double(counterNow - intervalStart) / double(counterFrequency);
    pending.setSpeedText(formatSpeed(double(received) / seconds));
    syncApplyPending();
    return n;
}

bool TDownloaderThread::openOutput(const std::u16string& path, bool firstEntry)
{
    if (!isSafeRelativePath(path)) {
        // A path that leaves the game folder is never written.
        platform::messageBox(path, u"Path outside the game folder", platform::MessageIcon::Error);
        return false;
    }
    const bool ownFile = firstEntry && path == ownFileName;
    int error = 0;
    if (file.create(localPath(ownFile ? path + u".new" : path), error))
        return true;
    if (firstEntry)
        platform::messageBox(text(textFileInUse), errorCaption(error), platform::MessageIcon::Error);
    else
        platform::messageBox(path, errorCaption(error), kNoIcon);
    return false;
}

bool TDownloaderThread::prepareFirstChunk()
{
    if (!openOutput(current->path, true))
        return false;
    ENGINE_CHECK(MD5_Init(&c) == 1);
    ENGINE_CHECK(decoder.start() == BZ_OK);
    statusLabel->SetTag(-textDownloading);
    showTransferLabels(true);
    pending.setStatusText(textWithPath(textDownloading, current->path))
        .setFilePosition(0)
        .setFileMax(current->size)
        .setSpeedText(u"");
    syncApplyPending();
    sampleBytes = 0;
    return true;
}

// The current entry's stream has ended and its bytes are written: close and check
// the file, and open the next entry that needs something.
bool TDownloaderThread::finishEntry()
{
    std::array<uint8_t, 16> md{};
    ENGINE_CHECK(MD5_Final(md.data(), &c) == 1);
    // The identity of the file as written, taken before anything else can touch it.
    const auto identity = resumeJournal ? identifyOpenFile(file.descriptor()) : std::nullopt;
    file.close();
    if (md != current->hash) {
        hashMismatch = true;
        platform::messageBox(u"Hashes mismatch!", current->path, platform::MessageIcon::Error);
    } else if (identity)
        resumeJournal->add(*current, *identity);
    if (entryWritten)
        entryWritten(*current, md == current->hash);
    return startNextEntry();
}

bool TDownloaderThread::startNextEntry()
{
    ++current;
    while (current->size == 0 && !current->path.empty())
        ++current;
    if (current->size == 0)
        return true; // the terminating record: the list is done
    if (!openOutput(current->path, false))
        return false;
    ENGINE_CHECK(MD5_Init(&c) == 1);
    ENGINE_CHECK(decoder.next() == BZ_OK);
    pending.setStatusText(textWithPath(textDownloading, current->path)).setFilePosition(0).setFileMax(current->size);
    return true;
}

bool TDownloaderThread::restartCurrentEntry(bool firstOfPhase)
{
    if (!openOutput(current->path, firstOfPhase))
        return false;
    ENGINE_CHECK(MD5_Init(&c) == 1);
    ENGINE_CHECK(decoder.start() == BZ_OK);
    pending.setFilePosition(0);
    return true;
}

// Hashes and writes decoded bytes of the current entry, in order.
int TDownloaderThread::writeDecoded(const char* data, size_t decoded)
{
    // A stream that decodes to more than its entry's size is corrupt: refusing it
    // here keeps what a server can write within the sizes the manifest lists.
    if (decoder.decodedBytes() > decodeLimit())
        return BZ_DATA_ERROR;
    ENGINE_CHECK(MD5_Update(&c, data, decoded) == 1);
    int error = 0;
    const size_t written = file.write(data, decoded, error);
    if (written == decoded)
        return BZ_OK;
    const std::string message =
        "n = " + std::to_string(written) + ", sizeof(buffer) - strm.avail_out = " + std::to_string(decoded);
    platform::messageBox(widen(message.c_str()), errorCaption(error), platform::MessageIcon::Error);
    return kWriteFailed;
}

// Acts on a decode step that did not simply take the whole input: the end of the
// current entry's stream, text where a stream must start, a failed write or a
// decoder error. `chunk` is the reply's latest chunk and `stepStart` the bytes of it
// before the step's input. False when the request must stop.
bool TDownloaderThread::takeDecodeStep(const Bzip2Step& step, std::string_view chunk, size_t stepStart)
{
    bzError = step.result;
    switch (bzError) {
    case BZ_STREAM_END: return finishEntry();
    case BZ_DATA_ERROR_MAGIC:
        // Text where a stream must start: keep it for the download phase and
        // restart the decoder so that a new request can continue this entry.
        lastReply = replyText(chunk.data(), chunk.size());
        if (decoder.start() != BZ_OK)
            throw LauncherError("309");
        bytesReceived += static_cast<int64_t>(stepStart);
        return false;
    case kWriteFailed: bzError = BZ_OK; return false;
    default: {
        file.close();
        decoder.end();
        const std::u16string caption = u"BZ_Error: " + widen(std::to_string(bzError).c_str());
        platform::messageBox(replyText(chunk.data(), chunk.size()), caption, kNoIcon);
        return false;
    }
    }
}

Bzip2Sink TDownloaderThread::decodeSink()
{
    return [this](const char* decoded, size_t k) { return writeDecoded(decoded, k); };
}

size_t TDownloaderThread::receiveFileData(const char* data, size_t n)
{
    settleAfterReply_ = false;
    if (bytesReceived == 0 && !prepareFirstChunk())
        return 0;

    const Bzip2Sink sink = decodeSink();
    size_t offset = 0;
    while (offset < n) {
        const Bzip2Step step = decoder.parallel.feed(data + offset, n - offset, sink);
        bzError = step.result;
        if (step.result == BZ_OK)
            break;
        if (!takeDecodeStep(step, std::string_view(data, n), offset))
            return 0;
        offset += step.consumed;
    }
    // The box of a block that turns out corrupt after the reply shows the last chunk.
    lastChunk_.assign(data, n);
    settleAfterReply_ = true;
    reportChunkProgress(n);
    return n;
}

// The reply has ended: the streams that ended in it while their blocks were still
// decoding are finished now, as the chunks that carried their ends would have
// finished them, and a stream cut short is decoded as far as it goes. False when
// that fails as a chunk would have failed.
bool TDownloaderThread::settleReply()
{
    const Bzip2Sink sink = decodeSink();
    bool finished = false;
    while (decoder.parallel.active()) {
        const Bzip2Step step = decoder.parallel.finish(sink);
        if (step.result == BZ_OK)
            break;
        if (!takeDecodeStep(step, lastChunk_, 0))
            return false;
        finished = true;
    }
    if (finished)
        reportChunkProgress(0);
    return true;
}

int64_t TDownloaderThread::decodeLimit() const
{
    if (current->size > 0)
        return current->size;
    // A game entry without a size needs no work and is never fetched; only the
    // launcher's own entry may come without one.
    return selfDownload ? selfSizeLimit : current->size;
}

void TDownloaderThread::reportChunkProgress(size_t n)
{
    bytesReceived += static_cast<int64_t>(n);
    pending.setTotalPosition(bytesReceived).setFilePosition(decoder.decodedBytes());
    pending.setDownloadText(formatTransferSize(bytesReceived, bytesToDownload));
    counterNow = performanceCounter();
    if (counterNow - intervalStart > counterFrequency) {
        const double seconds = double(counterNow - intervalStart) / double(counterFrequency);
        pending.setSpeedText(formatSpeed(double(bytesReceived - sampleBytes) / seconds));
        intervalStart = counterNow;
        sampleBytes = bytesReceived;
    }
    // The chunk that completes the list always shows: the phase's final values.
    const bool listDone = current->size == 0;
    if (!listDone && counterNow - lastProgressReport < counterFrequency / kProgressReportsPerSecond)
        return;
    lastProgressReport = counterNow;
    syncApplyPending();
}

// ---------------------------------------------------------------- helpers

std::string compressBuffer(const char* source, unsigned sourceLen, int blockSize100k, int verbosity, int workFactor)
{
    unsigned destLen = static_cast<unsigned>(std::trunc(sourceLen * 1.01 + 1.0)) + 600;
    std::string dest(destLen, '\0');
    ENGINE_CHECK(BZ2_bzBuffToBuffCompress(
                     dest.data(), &destLen, const_cast<char*>(source), sourceLen, blockSize100k, verbosity, workFactor)
        == BZ_OK);
    dest.resize(destLen);
    return dest;
}

bool hashFile(std::u16string_view path, std::array<uint8_t, 16>& md)
{
    InputFile input;
    int error = 0;
    if (!input.open(localPath(path), error)) {
        platform::messageBox(path, errorCaption(error), kNoIcon);
        return false;
    }
    MD5_CTX context;
    if (MD5_Init(&context) != 1)
        return false;
    // Each checker thread hashes with its own block.
    std::unique_ptr<char[]> block(new char[kBufferSize]);
    for (int64_t n; (n = input.read(block.get(), kBufferSize)) > 0;)
        if (MD5_Update(&context, block.get(), static_cast<size_t>(n)) != 1)
            return false;
    input.close();
    return MD5_Final(md.data(), &context) == 1;
}
