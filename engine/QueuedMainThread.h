#pragma once
// The main thread of a host without a window loop (launcher-cli, the tests): the
// calls of other threads wait in a queue until the thread that made this object
// runs them in `runUntil`; calls made on that thread itself run at once. It is
// the installed main thread (setMainThread) for its lifetime.

#include "engine/UiPort.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

class QueuedMainThread : public MainThread
{
public:
    QueuedMainThread();
    ~QueuedMainThread() override;
    QueuedMainThread(const QueuedMainThread&) = delete;
    QueuedMainThread& operator=(const QueuedMainThread&) = delete;

    void synchronize(const std::function<void()>& call) override;
    void queue(std::function<void()> call) override;
    // Runs queued calls until `done` holds and nothing is queued; false when
    // `limit` passes first.
    bool runUntil(const std::function<bool()>& done,
        std::chrono::steady_clock::duration limit = std::chrono::steady_clock::duration::max());

private:
    struct Call
    {
        std::function<void()> run;
        std::shared_ptr<bool> done; // set once a synchronous call has run
    };
    std::thread::id owner_;
    MainThread* previous_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable finished_;
    std::deque<Call> calls_;
};
