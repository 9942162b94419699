#pragma once
// A worker thread in the manner of the component library's thread class: created
// suspended or running, runs Execute once, can be asked to terminate, and reaches
// the main thread through Synchronize and Queue (engine/UiPort.h).

#include <atomic>
#include <exception>
#include <functional>
#include <thread>

class TThread
{
public:
    explicit TThread(bool createSuspended);
    // A derived class must call WaitFor() first in its own destructor: its members
    // are gone before this base destructor runs.
    virtual ~TThread();
    TThread(const TThread&) = delete;
    TThread& operator=(const TThread&) = delete;

    // Starts a suspended thread; does nothing when it already runs.
    void Start();
    // Asks Execute to stop where it looks at the request.
    void Terminate() { terminated_ = true; }
    bool Terminated() const { return terminated_; }
    bool Finished() const { return finished_; }
    // Waits for Execute to return (at once when it never started or has ended).
    void WaitFor();
    // What Execute threw and did not catch itself, or null.
    std::exception_ptr FatalException() const { return fatal_; }

    static void Synchronize(const std::function<void()>& call);
    static void Queue(std::function<void()> call);

protected:
    virtual void Execute() = 0;
    // Called by a derived constructor once the object is complete, so that a thread
    // built running never sees a half-constructed object.
    void AfterConstruction();

private:
    void run();

    bool createSuspended_;
    std::atomic<bool> terminated_{false};
    std::atomic<bool> finished_{false};
    std::exception_ptr fatal_;
    std::thread thread_;
};
