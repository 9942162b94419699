#pragma once
// The few operations the update engine uses of the window's objects, and the
// main-thread calls it reaches them through. The Qt controls implement these
// interfaces; tests and the command-line runner override what they watch. Every
// operation has a default that does nothing (a bar keeps its figures, texts are
// empty), so that a host without a window (a benchmark, a fuzzer) uses the ports
// as they are.
// Only the main thread calls the Set... operations; workers hand values over with
// `synchronize` or `queue` (see MainThread below).

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

// A text label: the status line, the transfer size line, the speed line.
class LabelPort
{
public:
    virtual ~LabelPort() = default;
    virtual void SetCaption(std::u16string_view /*caption*/) { }
    virtual void SetVisible(bool /*visible*/) { }

    // The number of the text the label shows, negative when a file path follows it.
    // The update thread writes it directly and the main thread reads it on a
    // language change, so it is one atomic word rather than a main-thread property.
    int Tag() const { return tag_.load(std::memory_order_relaxed); }
    void SetTag(int tag) { tag_.store(tag, std::memory_order_relaxed); }

private:
    std::atomic<int> tag_{0};
};

// A progress bar: position and maximum, written and read back on the main thread.
// The default keeps both as they are set.
class ProgressBarPort
{
public:
    virtual ~ProgressBarPort() = default;
    virtual int64_t Position() const { return position_.load(std::memory_order_relaxed); }
    virtual void SetPosition(int64_t position) { position_.store(position, std::memory_order_relaxed); }
    virtual int64_t Max() const { return max_.load(std::memory_order_relaxed); }
    virtual void SetMax(int64_t max) { max_.store(max, std::memory_order_relaxed); }

private:
    // Atomic: without a window loop the update thread sets the figures while the
    // host may read them.
    std::atomic<int64_t> position_{0};
    std::atomic<int64_t> max_{100};
};

// A command button.
class ButtonPort
{
public:
    virtual ~ButtonPort() = default;
    virtual void SetEnabled(bool /*enabled*/) { }
};

// The current language's texts, by text number.
class TextsPort
{
public:
    virtual ~TextsPort() = default;
    // The text with number `index`; empty when the list has no such text.
    virtual std::u16string Strings(int /*index*/) const { return {}; }
};

// Progress states of the taskbar button.
enum class TaskbarState
{
    NoProgress = 0, // TBPF_NOPROGRESS
    Normal = 2,     // TBPF_NORMAL
};

// The window's taskbar button progress; the window holds a null pointer when the
// desktop offers none.
class TaskbarPort
{
public:
    virtual ~TaskbarPort() = default;
    virtual void SetProgressValue(uint64_t /*completed*/, uint64_t /*total*/) { }
    virtual void SetProgressState(TaskbarState /*state*/) { }
};

// Runs calls on the main thread. `synchronize` returns after the call has run there;
// `queue` returns at once. Both run the call directly when made on the main thread.
class MainThread
{
public:
    virtual ~MainThread() = default;
    virtual void synchronize(const std::function<void()>& call) = 0;
    virtual void queue(std::function<void()> call) = 0;
};

// The main thread in use. Until one is installed, calls run at once on the calling
// thread (a program without a window loop).
MainThread& mainThread();
// Installs `m` (not owned); nullptr restores the direct runner. Returns the previous one.
MainThread* setMainThread(MainThread* m);
