#include "FullScreenMode.h"

#include "DebugPrint.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>
#include <QWindow>

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace {

constexpr Qt::WindowFlags KioskFlags = Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint;
constexpr int WaitForManagerMs = 25;
constexpr int WaitForManagerRounds = 200; // 5 s: a manager slower than that is not waited for

struct FreeDeleter {
    void operator()(void *p) const { std::free(p); }
};
template <typename T> using XcbReply = std::unique_ptr<T, FreeDeleter>;

xcb_connection_t *X11Connection()
{
    auto *x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 ? x11->connection() : nullptr;
}

xcb_atom_t Atom(xcb_connection_t *c, const char *name)
{
    XcbReply<xcb_intern_atom_reply_t> reply(
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(strlen(name)), name), nullptr));
    return reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
}

xcb_window_t RootWindow(xcb_connection_t *c)
{
    return xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
}

// The values of a property of 32-bit items (atoms, windows, cardinals).
std::vector<uint32_t> Property32(xcb_connection_t *c, xcb_window_t window, xcb_atom_t property, xcb_atom_t type)
{
    XcbReply<xcb_get_property_reply_t> reply(
        xcb_get_property_reply(c, xcb_get_property(c, 0, window, property, type, 0, 1024), nullptr));
    if (!reply || reply->format != 32)
        return {};
    const auto *values = static_cast<const uint32_t *>(xcb_get_property_value(reply.get()));
    return std::vector<uint32_t>(values, values + xcb_get_property_value_length(reply.get()) / 4);
}

// A window manager that keeps the freedesktop hints runs and can make a window full screen (an old check window
// left by a manager that ended does not count).
bool ManagerHasFullScreenHint(xcb_connection_t *c)
{
    const xcb_window_t root = RootWindow(c);
    const xcb_atom_t check = Atom(c, "_NET_SUPPORTING_WM_CHECK");
    const std::vector<uint32_t> child = Property32(c, root, check, XCB_ATOM_WINDOW);
    if (child.empty() || Property32(c, child[0], check, XCB_ATOM_WINDOW) != child)
        return false;
    const xcb_atom_t fullScreen = Atom(c, "_NET_WM_STATE_FULLSCREEN");
    for (uint32_t atom : Property32(c, root, Atom(c, "_NET_SUPPORTED"), XCB_ATOM_ATOM)) {
        if (atom == fullScreen)
            return true;
    }
    return false;
}

// The window manager has taken the window (it sets WM_STATE when it does).
bool IsManaged(xcb_connection_t *c, xcb_window_t window)
{
    const xcb_atom_t wmState = Atom(c, "WM_STATE");
    XcbReply<xcb_get_property_reply_t> reply(
        xcb_get_property_reply(c, xcb_get_property(c, 0, window, wmState, wmState, 0, 2), nullptr));
    return reply && reply->type == wmState;
}

// Asks the manager to add full screen and on top to a mapped window's state (an idempotent request).
void AddNetWmState(xcb_connection_t *c, xcb_window_t window)
{
    xcb_client_message_event_t event{};
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = window;
    event.type = Atom(c, "_NET_WM_STATE");
    event.data.data32[0] = 1; // _NET_WM_STATE_ADD
    event.data.data32[1] = Atom(c, "_NET_WM_STATE_FULLSCREEN");
    event.data.data32[2] = Atom(c, "_NET_WM_STATE_ABOVE");
    event.data.data32[3] = 1; // from a normal application
    xcb_send_event(c, 0, RootWindow(c), XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char *>(&event));
    xcb_flush(c);
}

} // namespace

void BringToFront(QWidget &window)
{
    window.show();
    window.raise();
    window.activateWindow();
    xcb_connection_t *const c = X11Connection();
    QWindow *handle = window.windowHandle();
    if (!c || !handle || !ManagerHasFullScreenHint(c))
        return;
    // An application's own activation counts as focus stealing when no input reached it lately, and the window
    // manager may leave it behind; a person asked for this window, so it is asked for as a pager asks.
    xcb_client_message_event_t event{};
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = handle->winId();
    event.type = Atom(c, "_NET_ACTIVE_WINDOW");
    event.data.data32[0] = 2; // from a pager: on a person's request
    event.data.data32[1] = XCB_CURRENT_TIME;
    xcb_send_event(c, 0, RootWindow(c), XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char *>(&event));
    xcb_flush(c);
}

TFullScreenMode::TFullScreenMode(QWidget &window) : m_window(window)
{
    m_waitForManager.setInterval(WaitForManagerMs);
    QObject::connect(&m_waitForManager, &QTimer::timeout, this, [this] { AskManagerAgain(); });
    m_window.installEventFilter(this);
}

bool TFullScreenMode::eventFilter(QObject *watched, QEvent *event)
{
    // The native window is made anew when the page's view first renders: the new one must be full screen too.
    if (watched == &m_window && event->type() == QEvent::WinIdChange && m_on && !m_bypassed) {
        if (QWindow *handle = m_window.windowHandle()) {
            handle->setWindowStates(Qt::WindowFullScreen);
            WaitForManager();
        }
    }
    return QObject::eventFilter(watched, event);
}

void TFullScreenMode::WaitForManager()
{
    m_waitRounds = 0;
    m_waitForManager.start();
}

void TFullScreenMode::ApplyFlags(Qt::WindowFlags flags)
{
    // The widget keeps the same flags as its native window: a re-created native window takes the widget's. Set on
    // the native window, not the widget, which would hide and re-create it.
    if (QWindow *handle = m_window.windowHandle()) {
        m_window.overrideWindowFlags(flags);
        handle->setFlags(flags);
    } else {
        m_window.setWindowFlags(flags);
    }
}

void TFullScreenMode::Enter()
{
    if (m_on)
        return;
    m_on = true;
    m_savedState = m_window.windowState();
    if (m_savedState & Qt::WindowMaximized)
        m_window.setWindowState(Qt::WindowNoState);
    m_normalSize = m_window.size();

    xcb_connection_t *const c = X11Connection();
    m_bypassed = c && !ManagerHasFullScreenHint(c);
    const bool visible = m_window.isVisible();
    Qt::WindowFlags flags = m_window.windowFlags() | KioskFlags;
    if (m_bypassed) {
        DebugPrint(QStringLiteral("No window manager with the full-screen hint: the window covers the screen "
                                  "by itself"));
        flags |= Qt::X11BypassWindowManagerHint;
        if (visible)
            m_window.hide(); // bypassing the manager takes effect when the window is mapped
    }
    ApplyFlags(flags);
    if (const QScreen *screen = m_window.screen())
        m_window.setGeometry(screen->geometry()); // nothing else sizes it where no manager does
    m_window.setWindowState(Qt::WindowFullScreen);
    if (m_bypassed) {
        if (visible)
            m_window.show();
        m_window.raise();
        m_window.activateWindow();
    } else if (visible && c && m_window.windowHandle() && !IsManaged(c, m_window.windowHandle()->winId())) {
        // Mapped a moment ago: the manager may read the hints before they changed and miss a request made before
        // it took the window, so ask again once it has.
        WaitForManager();
    }
}

void TFullScreenMode::AskManagerAgain()
{
    xcb_connection_t *const c = X11Connection();
    QWindow *handle = m_window.windowHandle();
    if (!m_on || !c || !handle || ++m_waitRounds > WaitForManagerRounds) {
        m_waitForManager.stop();
        return;
    }
    if (!m_window.isVisible() || !IsManaged(c, handle->winId()))
        return;
    m_waitForManager.stop();
    AddNetWmState(c, handle->winId());
}

void TFullScreenMode::Leave()
{
    if (!m_on)
        return;
    m_on = false;
    m_waitForManager.stop();
    const bool visible = m_window.isVisible();
    Qt::WindowFlags flags = m_window.windowFlags() & ~(KioskFlags | Qt::X11BypassWindowManagerHint);
    if (m_bypassed && visible)
        m_window.hide(); // back under the manager from the next map
    ApplyFlags(flags);
    m_window.setWindowState(Qt::WindowNoState);
    // Centred on its screen: a size or place the window never had on screen would put its frame off it.
    QRect normal(QPoint(), m_normalSize);
    if (const QScreen *screen = m_window.screen()) {
        normal.setSize(m_normalSize.boundedTo(screen->availableGeometry().size()));
        normal.moveCenter(screen->availableGeometry().center());
    }
    m_window.setGeometry(normal);
    if (m_bypassed && visible)
        m_window.show();
    m_bypassed = false;
    if (m_savedState & Qt::WindowMaximized)
        m_window.setWindowState(Qt::WindowMaximized);
}

void TFullScreenMode::SetOnTop(bool onTop)
{
    if (!m_on || m_bypassed)
        return; // a bypassing window is not kept on top by anyone; dialogs map above it
    const Qt::WindowFlags flags = m_window.windowFlags();
    ApplyFlags(onTop ? flags | Qt::WindowStaysOnTopHint : flags & ~Qt::WindowStaysOnTopHint);
}
