#include "app/DesktopWindow.h"

#include <QGuiApplication>
#include <QWidget>
#include <QWindow>
#include <QtGui/qguiapplication_platform.h>

#include <algorithm>
#include <cstdlib>
#include <memory>

#if QT_CONFIG(xcb)
#include <xcb/xcb.h>
#endif

std::optional<std::string> platformForSession(
    const char* waylandDisplay, const char* display, const char* chosenPlatform)
{
    auto set = [](const char* v) { return v && *v; };
    if (set(chosenPlatform) || !set(waylandDisplay) || !set(display)) {
        return std::nullopt;
    }
    return "xcb";
}

void preferX11InWaylandSessions()
{
    if (const auto platform = platformForSession(
            std::getenv("WAYLAND_DISPLAY"), std::getenv("DISPLAY"), std::getenv("QT_QPA_PLATFORM"))) {
        qputenv("QT_QPA_PLATFORM", QByteArray::fromStdString(*platform));
    }
}

#if QT_CONFIG(xcb)

namespace {

xcb_connection_t* x11Connection()
{
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 ? x11->connection() : nullptr;
}

xcb_atom_t atom(xcb_connection_t* connection, const QByteArray& name)
{
    const xcb_intern_atom_cookie_t cookie =
        xcb_intern_atom(connection, 0, static_cast<uint16_t>(name.size()), name.constData());
    std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> reply(
        xcb_intern_atom_reply(connection, cookie, nullptr), &std::free);
    return reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
}

int defaultScreenNumber()
{
    // DISPLAY is ":N.S"; the screen number is 0 unless it names another.
    const QByteArray display = qgetenv("DISPLAY");
    const int colon = display.lastIndexOf(':');
    const int dot = display.indexOf('.', colon + 1);
    return colon >= 0 && dot > colon ? display.mid(dot + 1).toInt() : 0;
}

} // namespace

bool compositingManagerRunning()
{
    xcb_connection_t* connection = x11Connection();
    if (!connection) {
        return true;
    }
    const xcb_atom_t selection = atom(connection, "_NET_WM_CM_S" + QByteArray::number(defaultScreenNumber()));
    if (selection == XCB_ATOM_NONE) {
        return false;
    }
    std::unique_ptr<xcb_get_selection_owner_reply_t, decltype(&std::free)> owner(
        xcb_get_selection_owner_reply(connection, xcb_get_selection_owner(connection, selection), nullptr), &std::free);
    return owner && owner->owner != XCB_WINDOW_NONE;
}

void setWindowClass(QWidget& window, const QString& id)
{
    xcb_connection_t* connection = x11Connection();
    if (!connection || id.isEmpty()) {
        return;
    }
    // Instance and class, each ending with a zero byte (ICCCM 4.1.2.5).
    const QByteArray name = id.toUtf8();
    const QByteArray value = name + '\0' + name + '\0';
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, static_cast<xcb_window_t>(window.winId()), XCB_ATOM_WM_CLASS,
        XCB_ATOM_STRING, 8, static_cast<uint32_t>(value.size()), value.constData());
    xcb_flush(connection);
}

namespace {

bool windowManagerSupports(xcb_connection_t* connection, xcb_window_t root, xcb_atom_t feature)
{
    const xcb_get_property_cookie_t cookie =
        xcb_get_property(connection, 0, root, atom(connection, "_NET_SUPPORTED"), XCB_ATOM_ATOM, 0, 4096);
    std::unique_ptr<xcb_get_property_reply_t, decltype(&std::free)> reply(
        xcb_get_property_reply(connection, cookie, nullptr), &std::free);
    if (!reply || reply->format != 32) {
        return false;
    }
    const auto* atoms = static_cast<const xcb_atom_t*>(xcb_get_property_value(reply.get()));
    const int count = xcb_get_property_value_length(reply.get()) / 4;
    return std::find(atoms, atoms + count, feature) != atoms + count;
}

xcb_window_t rootOf(xcb_connection_t* connection, xcb_window_t window)
{
    std::unique_ptr<xcb_get_geometry_reply_t, decltype(&std::free)> geometry(
        xcb_get_geometry_reply(connection, xcb_get_geometry(connection, window), nullptr), &std::free);
    return geometry ? geometry->root : xcb_window_t{XCB_WINDOW_NONE};
}

} // namespace

bool startWindowMove(QWidget& window, QPoint pressPoint)
{
    xcb_connection_t* connection = x11Connection();
    if (!connection) {
        QWindow* handle = window.windowHandle();
        return handle && handle->startSystemMove();
    }
    const auto xid = static_cast<xcb_window_t>(window.winId());
    const xcb_window_t root = rootOf(connection, xid);
    const xcb_atom_t moveResize = atom(connection, "_NET_WM_MOVERESIZE");
    if (root == XCB_WINDOW_NONE || !windowManagerSupports(connection, root, moveResize)) {
        return false;
    }
    // The press point, not the pointer's place now: the window manager moves the
    // window by the pointer's way from there, so that it does not lag behind by
    // the distance the pointer went before the move began (EWMH _NET_WM_MOVERESIZE).
    constexpr uint32_t kMove = 8;
    constexpr uint32_t kSourceApplication = 1;
    xcb_client_message_event_t message{};
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = xid;
    message.type = moveResize;
    message.data.data32[0] = static_cast<uint32_t>(pressPoint.x());
    message.data.data32[1] = static_cast<uint32_t>(pressPoint.y());
    message.data.data32[2] = kMove;
    message.data.data32[3] = XCB_BUTTON_INDEX_1;
    message.data.data32[4] = kSourceApplication;
    // The window manager takes the pointer over from the press's grab.
    xcb_ungrab_pointer(connection, XCB_CURRENT_TIME);
    xcb_send_event(connection, 0, root, XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
        reinterpret_cast<const char*>(&message));
    xcb_flush(connection);
    // Qt's own request, from the pointer's place now, comes second: a window
    // manager already moving the window ignores it, and Qt learns that the
    // window manager has the pointer, so that it ends the press itself when the
    // move is over (the release goes to the window manager).
    if (QWindow* handle = window.windowHandle()) {
        handle->startSystemMove();
    }
    return true;
}

void keepOffTaskbar(QWidget& window)
{
    xcb_connection_t* connection = x11Connection();
    if (!connection) {
        return;
    }
    // Set on the window before it is mapped, the window manager reads the state
    // when it takes the window on; Qt keeps states it did not set itself when it
    // maps the window.
    const xcb_atom_t states[] = {
        atom(connection, "_NET_WM_STATE_SKIP_TASKBAR"), atom(connection, "_NET_WM_STATE_SKIP_PAGER")};
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, static_cast<xcb_window_t>(window.winId()),
        atom(connection, "_NET_WM_STATE"), XCB_ATOM_ATOM, 32, 2, states);
    xcb_flush(connection);
}

#else

bool compositingManagerRunning()
{
    return true;
}

void setWindowClass(QWidget&, const QString&) { }

void keepOffTaskbar(QWidget&) { }

bool startWindowMove(QWidget& window, QPoint)
{
    QWindow* handle = window.windowHandle();
    return handle && handle->startSystemMove();
}

#endif
