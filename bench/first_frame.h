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

#include <cstdlib>
#include <functional>
#include <set>

class FirstFrameExit : public QObject
{
public:
    // Ends the process once `windows` windows for which `counts` is true have painted.
    FirstFrameExit(std::function<bool(QWidget*)> counts, size_t windows)
        : counts_(std::move(counts)), windows_(windows)
    {
    }

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Paint && watched->isWidgetType()) {
            auto* widget = static_cast<QWidget*>(watched);
            if (widget->isWindow() && counts_(widget)) {
                painted_.insert(widget);
                if (painted_.size() == windows_) {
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
    std::function<bool(QWidget*)> counts_;
    size_t windows_;
    std::set<QWidget*> painted_;
};
