#pragma once
// The window's objects for a host that runs the update engine without a window
// (a benchmark, a fuzzer, a probe program): the ports as they are, doing nothing,
// and the English texts.

#include "engine/DownloaderThread.h"
#include "engine/EnglishTexts.h"

#include <memory>
#include <string>

struct HeadlessWindow
{
    LabelPort status, download, speed;
    ProgressBarPort fileBar, totalBar;
    ButtonPort start, check;
    EnglishTexts texts;
    TaskbarPort* taskbar = nullptr;
    double checkedUpTo = 0.0;

    // An update thread reporting to these objects.
    std::unique_ptr<TDownloaderThread> makeThread(
        bool createSuspended, std::u16string updateUrl, std::u16string clientPath, bool fullCheck)
    {
        const DownloadSettings settings(std::move(updateUrl), std::move(clientPath), fullCheck, &status, &download,
            &speed, &fileBar, &totalBar, &start, &check, &texts, false, false);
        return std::make_unique<TDownloaderThread>(createSuspended, settings, &taskbar, &checkedUpTo);
    }
};
