#pragma once
// Window stand-ins for driving the update engine without a window.

#include "engine/DownloaderThread.h"
#include "engine/UiPort.h"

#include <atomic>
#include <sys/resource.h>

struct NullLabel : LabelPort
{
    void SetCaption(std::u16string_view) override {}
    void SetVisible(bool) override {}
};

struct NullBar : ProgressBarPort
{
    std::atomic<int64_t> position{0};
    std::atomic<int64_t> max{0};
    int64_t Position() const override { return position; }
    void SetPosition(int64_t p) override { position = p; }
    int64_t Max() const override { return max; }
    void SetMax(int64_t m) override { max = m; }
};

struct NullButton : ButtonPort
{
    void SetEnabled(bool) override {}
};

struct NullTexts : TextsPort
{
    std::u16string Strings(int) const override { return u""; }
};

struct NullWindow
{
    NullLabel status, download, speed;
    NullBar fileBar, totalBar;
    NullButton start, check;
    NullTexts texts;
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
