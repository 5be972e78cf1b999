/*
 * Keeps a second runner off a display by holding something that the X server or the file system
 * can arbitrate. Take picks the way by Qt's platform name, and TakeX11 or TakeWayland fills in the
 * reason when it returns false. The claim lives in m_owner or m_lock and lasts as long as the
 * object, so the object must outlive the window it guards.
 */
#include "DisplayClaim.h"

#include <QDir>
#include <QGuiApplication>
#include <QLockFile>

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>

namespace {

// The connection is Qt's own and is not closed here; null without an application object or on a
// platform other than X11.
xcb_connection_t *X11Connection()
{
    auto *x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 ? x11->connection() : nullptr;
}

xcb_atom_t Atom(xcb_connection_t *c, const QByteArray &name)
{
    // The 0 asks the server to create a missing atom, so XCB_ATOM_NONE means that the request
    // failed, not that the name is new.
    xcb_intern_atom_reply_t *reply =
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(name.size()), name.constData()), nullptr);
    const xcb_atom_t atom = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    std::free(reply);
    return atom;
}

xcb_window_t SelectionOwner(xcb_connection_t *c, xcb_atom_t selection)
{
    xcb_get_selection_owner_reply_t *reply =
        xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, selection), nullptr);
    const xcb_window_t owner = reply ? reply->owner : xcb_window_t(XCB_NONE);
    std::free(reply);
    return owner;
}

} // namespace

TDisplayClaim::TDisplayClaim() = default;

// Defined here because QLockFile is incomplete in the header; destroying m_lock releases a held
// lock. m_owner is 0 unless TakeX11 made a window.
TDisplayClaim::~TDisplayClaim()
{
    if (xcb_connection_t *c = m_owner ? X11Connection() : nullptr) {
        xcb_destroy_window(c, m_owner); // gives the selection up for the next runner in this process
        xcb_flush(c);
    }
}

bool TDisplayClaim::Take(QString *why)
{
    const QString platform = QGuiApplication::platformName();
    if (platform == QLatin1String("xcb"))
        return TakeX11(why);
    if (platform.startsWith(QLatin1String("wayland")))
        return TakeWayland(why);
    return true;
}

bool TDisplayClaim::TakeX11(QString *why)
{
    xcb_connection_t *const c = X11Connection();
    if (!c)
        return true;
    char *host = nullptr;
    int displayNumber = 0;
    int screenNumber = 0;
    if (xcb_parse_display(nullptr, &host, &displayNumber, &screenNumber))
        std::free(host);
    // With DISPLAY ":0.1" the name ends in "S1". The display number is left out because a
    // selection exists within one server anyway.
    const QByteArray name = "_QUVDESK_RUNNER_S" + QByteArray::number(screenNumber);
    const xcb_atom_t selection = Atom(c, name);
    if (selection == XCB_ATOM_NONE) {
        *why = QStringLiteral("the X server refused the runner's claim on the display");
        return false;
    }
    if (SelectionOwner(c, selection) != XCB_NONE) {
        *why = QStringLiteral("another QuvDeskRun already runs on the display %1").arg(qEnvironmentVariable("DISPLAY"));
        return false;
    }
    const xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    // Stored before the outcome is known, so that the destructor also destroys the window of a
    // runner that loses the race below.
    m_owner = xcb_generate_id(c);
    xcb_create_window(c, XCB_COPY_FROM_PARENT, m_owner, screen->root, -1, -1, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY,
                      XCB_COPY_FROM_PARENT, 0, nullptr);
    xcb_set_selection_owner(c, m_owner, selection, XCB_CURRENT_TIME);
    // Two runners started together both saw no owner; the server's answer tells which one won.
    if (SelectionOwner(c, selection) != m_owner) {
        *why = QStringLiteral("another QuvDeskRun already runs on the display %1").arg(qEnvironmentVariable("DISPLAY"));
        return false;
    }
    return true;
}

bool TDisplayClaim::TakeWayland(QString *why)
{
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    const QString display = qEnvironmentVariable("WAYLAND_DISPLAY", QStringLiteral("wayland-0"));
    if (runtime.isEmpty() || display.contains(QLatin1Char('/')))
        return true; // a socket given by path has no place of its own for the lock
    // For example "/run/user/1000" and "wayland-0" give
    // "/run/user/1000/wayland-0.quvdesk-run.lock".
    m_lock = std::make_unique<QLockFile>(QDir(runtime).filePath(display + QStringLiteral(".quvdesk-run.lock")));
    m_lock->setStaleLockTime(0); // only a dead holder's lock is stale
    if (m_lock->tryLock(0))
        return true;
    qint64 pid = 0;
    QString host;
    QString application;
    // The holder must be read before the reset below destroys the lock object.
    m_lock->getLockInfo(&pid, &host, &application);
    *why =
        QStringLiteral("another QuvDeskRun (process %1) already runs on the Wayland display %2").arg(pid).arg(display);
    m_lock.reset();
    return false;
}
