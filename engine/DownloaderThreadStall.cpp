// Stalls: libcurl calls the progress function while a request waits, also when
// nothing arrives. A request that has received nothing for stallLimit is aborted,
// and while nothing arrives the speed line says so.

#include "engine/DownloaderThread.h"

void TDownloaderThread::setStallWatch(CURL* handle)
{
    curl_easy_setopt(handle, CURLOPT_XFERINFOFUNCTION, &TDownloaderThread::onProgress);
    curl_easy_setopt(handle, CURLOPT_XFERINFODATA, this);
    curl_easy_setopt(handle, CURLOPT_NOPROGRESS, 0L);
}

void TDownloaderThread::startStallWatch()
{
    stalled_ = false;
    lastReceived_ = -1;
    lastDataAt_ = performanceCounter();
}

int TDownloaderThread::onProgress(void* thr, curl_off_t, curl_off_t received, curl_off_t, curl_off_t)
{
    auto* self = static_cast<TDownloaderThread*>(thr);
    try {
        return self->watchTransfer(received);
    } catch (...) {
        // An exception must not unwind through libcurl; perform() raises it again.
        self->callbackError_ = std::current_exception();
        return 1;
    }
}

int TDownloaderThread::watchTransfer(curl_off_t received)
{
    const int64_t now = performanceCounter();
    if (received != lastReceived_) {
        lastReceived_ = received;
        lastDataAt_ = now;
        return 0;
    }
    const int64_t quiet = now - lastDataAt_;
    if (quiet > std::chrono::duration_cast<std::chrono::nanoseconds>(stallLimit).count()) {
        stalled_ = true;
        return 1; // aborts the request with CURLE_ABORTED_BY_CALLBACK
    }
    // Nothing for more than a second: the speed of the last second is nothing. The
    // interval starts anew, so that the first bytes after the pause are measured
    // from here.
    if (quiet > counterFrequency && now - intervalStart > counterFrequency) {
        pending.setSpeedText(formatSpeed(0.0));
        if (bytesReceived != 0) {
            intervalStart = now;
            sampleBytes = bytesReceived;
        }
        syncApplyPending();
    }
    return 0;
}
