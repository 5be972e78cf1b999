#include "FullScreenMode.h"

#include "common/DebugPrint.h"
#include "common/X11Window.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>
#include <QWindow>

namespace {

constexpr Qt::WindowFlags KioskFlags = Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint;
constexpr int WaitForManagerMs = 25;
constexpr int WaitForManagerRounds = 200; // 5 s: a manager slower than that is not waited for

// A window manager that keeps the freedesktop hints runs and can make a window full screen.
bool ManagerHasFullScreenHint(xcb_connection_t *c)
{
    return X11ManagerSupports(c, "_NET_WM_STATE_FULLSCREEN");
}

// The window manager has taken the window (it sets WM_STATE when it does).
bool IsManaged(xcb_connection_t *c, xcb_window_t window)
{
    const xcb_atom_t wmState = X11Atom(c, "WM_STATE");
    return !X11Property32(c, window, wmState, wmState).empty();
}

// Asks the manager to add full screen and on top to a mapped window's state (an idempotent request).
void AddNetWmState(xcb_connection_t *c, xcb_window_t window)
{
    X11AskManager(c, window, "_NET_WM_STATE",
                  {1, // _NET_WM_STATE_ADD
                   X11Atom(c, "_NET_WM_STATE_FULLSCREEN"), X11Atom(c, "_NET_WM_STATE_ABOVE"),
                   1}); // from a normal application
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
    X11AskManager(c, handle->winId(), "_NET_ACTIVE_WINDOW", {2, XCB_CURRENT_TIME}); // 2: from a pager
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
        LogInfo(LogKiosk(), QStringLiteral("No window manager with the full-screen hint: the window covers the screen "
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
