#pragma once
// The window and the memory figure of the engine benchmarks.

#include "engine/HeadlessWindow.h"

#include <sys/resource.h>

// The benchmarks' window: a full check of a client named "client".
struct NullWindow : HeadlessWindow
{
    std::unique_ptr<TDownloaderThread> makeThread()
    {
        return HeadlessWindow::makeThread(true, u"http://127.0.0.1/", u"client", true);
    }
};

inline long peakResidentKiB()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}
