#pragma once
// The window's objects for a run without a window: status lines as they change,
// a progress line on a terminal (bytes, speed, time left), one line per fetched
// file on a pipe, a summary at the end, and a main-thread loop that runs the
// update thread's synchronous and queued calls.

#include "engine/EnglishTexts.h"
#include "engine/QueuedMainThread.h"
#include "engine/UiPort.h"

#include <chrono>
#include <cstdio>
#include <deque>
#include <mutex>
#include <string>
#include <utility>

// "999 B", "12.3 kB", "4.5 MB", "1.2 GB" (powers of 1000, as curl and rsync show).
std::string humanBytes(double bytes);
// "0:42", "12:05", "1:02:03"; "--:--" when unknown.
std::string humanDuration(double seconds);

class Console
{
public:
    explicit Console(bool terminal);
    bool terminal() const { return terminal_; }
    // Prints a line on standard output, clearing the progress line first.
    void printLine(const std::string& line);
    // Prints a line on standard error, clearing the progress line first.
    void printError(const std::string& line);

    // Verification has checked `checked` of `total` entries.
    void checking(int64_t checked, int64_t total);
    // The download phase has received `received` of `total` compressed bytes.
    void receiving(int64_t received, int64_t total);
    // A downloaded entry was written: a line of its own on a pipe.
    void fetched(const std::string& path, int64_t size, bool digestMatches);
    // The figures of the run, on standard output.
    void printSummary();
    void clearBar();

private:
    void clearBarLocked();
    void drawLocked(bool force);
    double speedLocked(std::chrono::steady_clock::time_point now);

    std::mutex mutex_;
    const bool terminal_;
    const std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
    bool barShown_ = false;
    bool downloading_ = false;
    int64_t position_ = 0, max_ = 0;
    std::chrono::steady_clock::time_point lastDraw_{};
    // (time, bytes) samples of the last seconds, for the speed and the time left.
    std::deque<std::pair<std::chrono::steady_clock::time_point, int64_t>> samples_;

    int64_t filesChecked_ = 0;
    int64_t filesFetched_ = 0;
    int64_t bytesReceived_ = 0;
    int64_t bytesWritten_ = 0;
};

class ConsoleStatusLabel : public LabelPort
{
public:
    explicit ConsoleStatusLabel(Console& console) : console_(console) { }
    void SetCaption(std::u16string_view caption) override;
    const std::string& caption() const { return caption_; }

private:
    Console& console_;
    std::string caption_;
};

// The size and speed lines: the window's texts, which the progress line does not use.
class ConsoleTextLabel : public LabelPort
{
public:
    void SetCaption(std::u16string_view caption) override;
    std::string text;
};

// The total bar reports to the console: entries checked while the status says
// "Checking", compressed bytes received while it says "Downloading".
class ConsoleBar : public ProgressBarPort
{
public:
    ConsoleBar(Console* console, const LabelPort* status) : console_(console), status_(status) { }
    int64_t Position() const override { return position_; }
    void SetPosition(int64_t position) override;
    int64_t Max() const override { return max_; }
    void SetMax(int64_t max) override;

private:
    void report() const;
    Console* console_; // null: not reported (the file bar)
    const LabelPort* status_;
    int64_t position_ = 0;
    int64_t max_ = 100;
};

class ConsoleButton : public ButtonPort
{
public:
    void SetEnabled(bool enabled) override { enabled_ = enabled; }
    bool enabled() const { return enabled_; }

private:
    bool enabled_ = false; // the window disables both before it starts a run
};

// The main thread: the update thread's calls run in `runUntil`.
using LoopMainThread = QueuedMainThread;
