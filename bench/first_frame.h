#pragma once
// The first frame, measured from outside: a program ends its process as soon as
// the windows it waits for have painted once and their pictures have reached the
// window system, so that the process's wall time (hyperfine) is the time from
// its start to its first frame.

#include <QCoreApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QTimer>
#include <QWidget>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <set>

class FirstFrameExit : public QObject
{
public:
    // Ends the process once `windows` windows for which `counts` is true have painted.
    FirstFrameExit(std::function<bool(QWidget*)> counts, size_t windows) : counts_(std::move(counts)), windows_(windows)
    {
        // A window that never shows (a window manager that does not map it) fails
        // the run instead of stalling the benchmark.
        QTimer::singleShot(kGiveUpMs, [] {
            std::fputs("no first frame within 10 s\n", stderr);
            std::_Exit(3);
        });
    }

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Paint && watched->isWidgetType()) {
            // A window is painted by its own paint event or only by its children's,
            // where they cover it. A window drawn into a picture before it is shown
            // (QWidget::render) is not on the screen yet.
            QWidget* window = static_cast<QWidget*>(watched)->window();
            if (window->isVisible() && counts_(window)) {
                painted_.insert(window);
                if (painted_.size() == windows_ && !ending_) {
                    ending_ = true;
                    // After this paint the backing store is flushed; the queued call
                    // runs once it is, and a round trip makes sure the server has it.
                    QTimer::singleShot(0, [] {
                        QGuiApplication::sync();
                        std::_Exit(0);
                    });
                }
            }
        }
        return false;
    }

private:
    static constexpr int kGiveUpMs = 10000;
    std::function<bool(QWidget*)> counts_;
    size_t windows_;
    std::set<QWidget*> painted_;
    bool ending_ = false;
};
