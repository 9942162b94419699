#pragma once
// Recorders standing in for the window's controls, a main-thread loop the test
// thread pumps, and helpers for building update threads in tests.

#include "engine/DownloaderThread.h"
#include "engine/EnglishTexts.h"
#include "engine/QueuedMainThread.h"
#include "engine/UiPort.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// One log of control changes shared by all recorders, to check their order.
class UiLog
{
public:
    void add(std::string entry)
    {
        std::lock_guard lock(mutex_);
        entries_.push_back(std::move(entry));
    }
    std::vector<std::string> entries() const
    {
        std::lock_guard lock(mutex_);
        return entries_;
    }
    void clear()
    {
        std::lock_guard lock(mutex_);
        entries_.clear();
    }

private:
    mutable std::mutex mutex_;
    std::vector<std::string> entries_;
};

inline std::string narrow(std::u16string_view text)
{
    return std::string(text.begin(), text.end());
}

// What the label and bar recorders share: the log, their name in it, and the
// threads that called them (which must be the main thread).
class Recorder
{
public:
    std::vector<std::thread::id> callers() const
    {
        std::lock_guard lock(mutex_);
        return callers_;
    }

protected:
    Recorder(UiLog& log, std::string name) : log_(log), name_(std::move(name)) { }
    // Applies `change` under the lock and notes the caller, then logs "<name>.<entry>".
    template<class Change>
    void record(Change change, const std::string& entry)
    {
        {
            std::lock_guard lock(mutex_);
            change();
            callers_.push_back(std::this_thread::get_id());
        }
        log_.add(name_ + "." + entry);
    }

    mutable std::mutex mutex_;

private:
    UiLog& log_;
    std::string name_;
    std::vector<std::thread::id> callers_;
};

class RecordingLabel : public LabelPort, public Recorder
{
public:
    RecordingLabel(UiLog& log, std::string name) : Recorder(log, std::move(name)) { }
    void SetCaption(std::u16string_view caption) override
    {
        record([&] { caption_ = caption; }, "Caption=" + narrow(caption));
    }
    void SetVisible(bool visible) override
    {
        record([&] { visible_ = visible; }, std::string("Visible=") + (visible ? "1" : "0"));
    }
    std::u16string caption() const
    {
        std::lock_guard lock(mutex_);
        return caption_;
    }
    bool visible() const
    {
        std::lock_guard lock(mutex_);
        return visible_;
    }

private:
    std::u16string caption_;
    bool visible_ = false;
};

// A bar that keeps its position within 0..Max, as the skinned bar does.
class RecordingBar : public ProgressBarPort, public Recorder
{
public:
    RecordingBar(UiLog& log, std::string name) : Recorder(log, std::move(name)) { }
    int64_t Position() const override
    {
        std::lock_guard lock(mutex_);
        return position_;
    }
    void SetPosition(int64_t position) override
    {
        change(
            [&] {
                position_ = position;
                positions_.push_back(position);
            },
            "Position=" + std::to_string(position));
    }
    int64_t Max() const override
    {
        std::lock_guard lock(mutex_);
        return max_;
    }
    void SetMax(int64_t max) override
    {
        change([&] { max_ = max; }, "Max=" + std::to_string(max));
    }
    std::vector<int64_t> positions() const
    {
        std::lock_guard lock(mutex_);
        return positions_;
    }

private:
    // Applies `update`, then keeps the position within 0..Max.
    template<class Update>
    void change(Update update, const std::string& entry)
    {
        record(
            [&] {
                update();
                position_ = std::clamp<int64_t>(position_, 0, std::max<int64_t>(max_, 0));
            },
            entry);
    }

    int64_t position_ = 0;
    int64_t max_ = 100;
    std::vector<int64_t> positions_;
};

class RecordingButton : public ButtonPort
{
public:
    RecordingButton(UiLog& log, std::string name) : log_(log), name_(std::move(name)) { }
    void SetEnabled(bool enabled) override
    {
        enabled_ = enabled;
        log_.add(name_ + ".Enabled=" + (enabled ? "1" : "0"));
    }
    bool enabled() const { return enabled_; }

private:
    UiLog& log_;
    std::string name_;
    std::atomic<bool> enabled_{true};
};

class RecordingTaskbar : public TaskbarPort
{
public:
    explicit RecordingTaskbar(UiLog& log) : log_(log) { }
    void SetProgressValue(uint64_t completed, uint64_t total) override
    {
        log_.add("taskbar.Value=" + std::to_string(completed) + "/" + std::to_string(total));
    }
    void SetProgressState(TaskbarState state) override
    {
        log_.add("taskbar.State=" + std::to_string(static_cast<int>(state)));
    }

private:
    UiLog& log_;
};

// The main thread, served by the test thread: workers' calls wait until the test
// pumps them.
class PumpedMainThread : public QueuedMainThread
{
public:
    // Runs queued calls until `done` is true and the queue is empty; false on time-out.
    bool pumpUntil(const std::function<bool()>& done, std::chrono::seconds limit = std::chrono::seconds(60))
    {
        return runUntil(done, limit);
    }
};

// The window's objects an update thread reports to.
struct RecordingWindow
{
    UiLog log;
    RecordingLabel statusLabel{log, "status"};
    RecordingLabel downloadLabel{log, "download"};
    RecordingLabel speedLabel{log, "speed"};
    RecordingBar fileBar{log, "fileBar"};
    RecordingBar totalBar{log, "totalBar"};
    RecordingButton startButton{log, "start"};
    RecordingButton checkButton{log, "check"};
    EnglishTexts texts;
    RecordingTaskbar taskbarObject{log};
    TaskbarPort* taskbar = nullptr;
    double checkedUpTo = 0.0;

    DownloadSettings settings(std::u16string updateUrl = u"http://127.0.0.1/update/", bool fullCheck = false)
    {
        return DownloadSettings(std::move(updateUrl), u"game/client", fullCheck, &statusLabel, &downloadLabel,
            &speedLabel, &fileBar, &totalBar, &startButton, &checkButton, &texts, false, false);
    }
    std::unique_ptr<TDownloaderThread> makeThread(std::u16string updateUrl = u"http://127.0.0.1/update/")
    {
        return std::make_unique<TDownloaderThread>(true, settings(std::move(updateUrl)), &taskbar, &checkedUpTo);
    }
};

// Makes the test's folder the working directory (the game folder) for its lifetime.
class WorkingDirectory
{
public:
    explicit WorkingDirectory(const std::filesystem::path& path) : previous_(std::filesystem::current_path())
    {
        std::filesystem::current_path(path);
    }
    ~WorkingDirectory() { std::filesystem::current_path(previous_); }

private:
    std::filesystem::path previous_;
};
