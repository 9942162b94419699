/*
 * Runs Execute once on a std::thread, stores any exception it lets escape, then sets the finished
 * flag; Synchronize and Queue go to the installed main thread.
 */
#include "engine/Thread.h"

#include "engine/UiPort.h"

TThread::TThread(bool createSuspended) : createSuspended_(createSuspended) { }

TThread::~TThread()
{
    WaitFor();
}

void TThread::AfterConstruction()
{
    if (!createSuspended_)
        Start();
}

void TThread::Start()
{
    // The finished_ check keeps a joined thread from running Execute again.
    if (!thread_.joinable() && !finished_)
        thread_ = std::thread([this] { run(); });
}

void TThread::WaitFor()
{
    if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id())
        thread_.join();
}

void TThread::run()
{
    try {
        Execute();
    } catch (...) {
        fatal_ = std::current_exception();
    }
    finished_ = true;
}

void TThread::Synchronize(const std::function<void()>& call)
{
    mainThread().synchronize(call);
}

void TThread::Queue(std::function<void()> call)
{
    mainThread().queue(std::move(call));
}
