#pragma once
// The Qt side of the host seams: message boxes, the standard error display and the
// process exit (platform/Host.h), and the main-thread calls of the update engine
// (engine/UiPort.h). Worker threads reach the main thread through one dispatcher
// object and wait there for what they asked.

#include "engine/Thread.h"
#include "engine/UiPort.h"
#include "platform/Host.h"

#include <QObject>

// Runs calls on the thread that created it (the main thread).
class QtMainThread : public QObject, public MainThread
{
    Q_OBJECT

public:
    // Rethrows on the calling thread what the call raised on the main thread.
    void synchronize(const std::function<void()>& call) override;
    void queue(std::function<void()> call) override;
    bool onMainThread() const;
    // Runs the calls that workers are waiting for, outside the event loop.
    void serveWaiting();
};

class QtHost : public platform::Host
{
public:
    explicit QtHost(QtMainThread& mainThread) : mainThread_(mainThread) { }

    // A box owned by no window, with plain text; from a worker thread it is shown on
    // the main thread while the worker waits.
    void messageBox(std::u16string_view text, std::u16string_view caption, platform::MessageIcon icon) override;
    // A message box with the exception's message, captioned with the application's name.
    void showException(std::string_view message) override;
    [[noreturn]] void exitProcess(int code) override;

private:
    QtMainThread& mainThread_;
};

// Waits until `thread` has ended. On the main thread it goes on serving the calls
// the thread makes to the main thread, so that a run waiting for one can end.
void waitServingMainThread(TThread& thread);
