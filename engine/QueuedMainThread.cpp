/*
 * Makes the thread that builds it the installed main thread, so it can run calls that other
 * threads hand to it. A call made on the owner runs at once. A call from any other thread goes
 * into `calls_`, which `mutex_` guards, and stays there until the owner drains it in `runUntil`.
 * `synchronize` blocks its caller on `finished_` until a shared flag marks its call as run, while
 * `queue` returns at once. The destructor reinstalls the previous main thread, so instances should
 * end in the reverse order of their construction.
 */
#include "engine/QueuedMainThread.h"

QueuedMainThread::QueuedMainThread() : owner_(std::this_thread::get_id()), previous_(setMainThread(this)) { }

QueuedMainThread::~QueuedMainThread()
{
    setMainThread(previous_);
}

void QueuedMainThread::synchronize(const std::function<void()>& call)
{
    if (std::this_thread::get_id() == owner_)
        return call();
    auto done = std::make_shared<bool>(false);
    std::unique_lock lock(mutex_);
    // The lambda holds `call` by reference; that stays valid because this frame waits below until
    // the call has run.
    calls_.push_back(Call{[&call] { call(); }, done});
    wake_.notify_all();
    finished_.wait(lock, [&] { return *done; });
}

void QueuedMainThread::queue(std::function<void()> call)
{
    if (std::this_thread::get_id() == owner_)
        return call();
    std::lock_guard lock(mutex_);
    calls_.push_back(Call{std::move(call), nullptr});
    wake_.notify_all();
}

bool QueuedMainThread::runUntil(const std::function<bool()>& done, std::chrono::steady_clock::duration limit)
{
    const auto start = std::chrono::steady_clock::now();
    std::unique_lock lock(mutex_);
    for (;;) {
        while (!calls_.empty()) {
            Call call = std::move(calls_.front());
            calls_.pop_front();
            // The lock is released while a call runs, so other threads can keep queueing and the
            // call may itself queue.
            lock.unlock();
            call.run();
            lock.lock();
            if (call.done) {
                *call.done = true;
                finished_.notify_all();
            }
        }
        lock.unlock();
        const bool ended = done();
        lock.lock();
        // A call queued while `done` ran still keeps the loop going, so nothing is left behind on
        // return.
        if (ended && calls_.empty())
            return true;
        if (std::chrono::steady_clock::now() - start > limit)
            return false;
        // The wait wakes at least every 5 ms, so `done` and `limit` are checked again even when
        // nothing arrives.
        wake_.wait_for(lock, std::chrono::milliseconds(5), [&] { return !calls_.empty(); });
    }
}
