#pragma once
// How the launcher's two windows meet the desktop's window system: the platform
// Qt runs on in a Wayland session, the window class, the owned window's absence
// from taskbars, and whether a compositing manager blends translucent pixels.
// On X11 these speak to the X server; on other platforms (Wayland, offscreen)
// the window calls do nothing and a compositor is taken as running.

#include <QPoint>
#include <QString>

#include <optional>
#include <string>

class QWidget;

// The Qt platform to choose before the application object exists: "xcb" when the
// session is Wayland (WAYLAND_DISPLAY set) and an X server is reachable through
// it (DISPLAY set, XWayland), since the two windows place themselves and each
// other, which Wayland clients cannot; nothing when the user chose a platform
// (QT_QPA_PLATFORM set) or there is no X server.
std::optional<std::string> platformForSession(
    const char* waylandDisplay, const char* display, const char* chosenPlatform);
// Sets QT_QPA_PLATFORM from platformForSession and the environment.
void preferX11InWaylandSessions();

// True when a compositing manager owns the _NET_WM_CM_S<screen> selection of the
// window system's default screen (always true off X11).
bool compositingManagerRunning();

// Names the window's class (WM_CLASS instance and class) `id`. Creates the
// native window when it has none yet.
void setWindowClass(QWidget& window, const QString& id);

// Asks the window manager to move the window with the pointer while the left
// button stays down, as if the pointer had been pressed at `pressPoint` (global):
// the window keeps its place relative to the pointer from the press on. False
// when no window manager can (then the caller moves the window itself).
bool startWindowMove(QWidget& window, QPoint pressPoint);

// Keeps the window off taskbars and pagers (_NET_WM_STATE_SKIP_TASKBAR and
// _SKIP_PAGER); called before the window is first shown.
void keepOffTaskbar(QWidget& window);
