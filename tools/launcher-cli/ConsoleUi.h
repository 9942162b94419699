#pragma once
// The window's objects for a run without a window: the status line printed as it
// changes, a progress bar redrawn on a terminal, and a main-thread loop that runs
// the update thread's synchronous and queued calls.

#include "engine/UiPort.h"

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

class Console
{
public:
    explicit Console(bool progressBar);
    // Prints a line on standard output, clearing the bar first.
    void printLine(const std::string& line);
    // Prints a line on standard error, clearing the bar first.
    void printError(const std::string& line);
    void setProgress(int64_t position, int64_t max, const std::string& size, const std::string& speed);
    void clearBar();

private:
    void drawBar();
    std::mutex mutex_;
    bool progressBar_;
    bool barShown_ = false;
    int64_t position_ = 0, max_ = 0;
    std::string size_, speed_;
    std::chrono::steady_clock::time_point lastDraw_{};
};

class ConsoleStatusLabel : public LabelPort
{
public:
    explicit ConsoleStatusLabel(Console& console)
        : console_(console)
    {
    }
    void SetCaption(std::u16string_view caption) override;
    void SetVisible(bool) override { }
    const std::string& caption() const { return caption_; }

private:
    Console& console_;
    std::string caption_;
};

// The size and speed lines: kept for the bar.
class ConsoleTextLabel : public LabelPort
{
public:
    void SetCaption(std::u16string_view caption) override;
    void SetVisible(bool) override { }
    std::string text;
};

class ConsoleBar : public ProgressBarPort
{
public:
    ConsoleBar(Console* console, const ConsoleTextLabel* size, const ConsoleTextLabel* speed)
        : console_(console)
        , size_(size)
        , speed_(speed)
    {
    }
    int64_t Position() const override { return position_; }
    void SetPosition(int64_t position) override;
    int64_t Max() const override { return max_; }
    void SetMax(int64_t max) override { max_ = max; }

private:
    Console* console_; // null: not drawn
    const ConsoleTextLabel* size_;
    const ConsoleTextLabel* speed_;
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

// The English texts of the launcher's string table.
class EnglishTexts : public TextsPort
{
public:
    std::u16string Strings(int index) const override;
};

// The main thread: the calls of other threads wait in a queue until `runUntil`
// runs them. Calls made on the main thread itself run at once.
class LoopMainThread : public MainThread
{
public:
    LoopMainThread();
    ~LoopMainThread() override;
    void synchronize(const std::function<void()>& call) override;
    void queue(std::function<void()> call) override;
    // Runs calls until `done` holds and nothing is queued.
    void runUntil(const std::function<bool()>& done);

private:
    struct Call
    {
        std::function<void()> run;
        std::shared_ptr<bool> done;
    };
    std::thread::id owner_;
    MainThread* previous_;
    std::mutex mutex_;
    std::condition_variable wake_, finished_;
    std::deque<Call> calls_;
};
