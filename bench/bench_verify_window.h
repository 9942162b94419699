#pragma once
// The window's objects for driving the update engine without a window: the ports
// as they are, doing nothing.

#include "engine/DownloaderThread.h"
#include "engine/UiPort.h"

#include <sys/resource.h>

struct NullWindow
{
    LabelPort status, download, speed;
    ProgressBarPort fileBar, totalBar;
    ButtonPort start, check;
    TextsPort texts;
    TaskbarPort* taskbar = nullptr;
    double checkedUpTo = 0.0;

    std::unique_ptr<TDownloaderThread> makeThread()
    {
        DownloadSettings settings(u"http://127.0.0.1/", u"client", true, &status, &download, &speed, &fileBar,
            &totalBar, &start, &check, &texts, false, false);
        return std::make_unique<TDownloaderThread>(true, settings, &taskbar, &checkedUpTo);
    }
};

inline long peakResidentKiB()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}
