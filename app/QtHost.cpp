/*
 * Runs platform calls on the Qt main thread. synchronize runs a call there and waits, handing any
 * exception back to the caller, while queue posts the call and shows a std::exception in an error
 * box. Message boxes go through synchronize, so worker threads can raise them too.
 */
#include "app/QtHost.h"

#include "platform/Text.h"

#include <QCoreApplication>
#include <QMessageBox>
#include <QThread>

#include <chrono>
#include <cstdlib>
#include <exception>
#include <thread>

void QtMainThread::synchronize(const std::function<void()>& call)
{
    if (onMainThread()) {
        call();
        return;
    }
    // A worker blocks until the main thread has run the lambda, so capturing by reference is valid
    // and the error is rethrown in the calling thread.
    std::exception_ptr error;
    QMetaObject::invokeMethod(
        this,
        [&] {
            try {
                call();
            } catch (...) {
                error = std::current_exception();
            }
        },
        Qt::BlockingQueuedConnection);
    if (error) {
        std::rethrow_exception(error);
    }
}

void QtMainThread::queue(std::function<void()> call)
{
    QMetaObject::invokeMethod(
        this,
        [call = std::move(call)] {
            // No caller waits for a queued call, so a std::exception is shown instead of
            // propagating.
            try {
                call();
            } catch (const std::exception& e) {
                platform::showException(e.what());
            }
        },
        Qt::QueuedConnection);
}

bool QtMainThread::onMainThread() const
{
    return QThread::currentThread() == thread();
}

void QtMainThread::serveWaiting()
{
    QCoreApplication::sendPostedEvents(this, QEvent::MetaCall);
}

namespace {

QMessageBox::Icon boxIcon(platform::MessageIcon icon)
{
    switch (icon) {
    case platform::MessageIcon::Error: return QMessageBox::Critical;
    case platform::MessageIcon::Warning: return QMessageBox::Warning;
    case platform::MessageIcon::Information: return QMessageBox::Information;
    case platform::MessageIcon::None: return QMessageBox::NoIcon;
    }
    return QMessageBox::NoIcon;
}

} // namespace

void QtHost::messageBox(std::u16string_view text, std::u16string_view caption, platform::MessageIcon icon)
{
    const QString boxText = QString::fromStdU16String(std::u16string(text));
    const QString boxCaption = QString::fromStdU16String(std::u16string(caption));
    mainThread_.synchronize([&] {
        QMessageBox box(boxIcon(icon), boxCaption, boxText, QMessageBox::Ok);
        box.setTextFormat(Qt::PlainText);
        box.exec();
    });
}

void QtHost::showException(std::string_view message)
{
    messageBox(platform::utf8ToUtf16(message), QCoreApplication::applicationName().toStdU16String(),
        platform::MessageIcon::Error);
}

void QtHost::exitProcess(int code)
{
    // Ends the process at once, without destructors or atexit handlers.
    std::_Exit(code);
}

void waitServingMainThread(TThread& thread)
{
    auto* qtMain = dynamic_cast<QtMainThread*>(&mainThread());
    // On the main thread, a plain wait would deadlock a worker blocked in synchronize; its posted
    // calls are served every 2 ms until it finishes.
    if (qtMain && qtMain->onMainThread()) {
        while (!thread.Finished()) {
            qtMain->serveWaiting();
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }
    thread.WaitFor();
}
