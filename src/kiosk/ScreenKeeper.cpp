/*
 * Keeps the screen awake by independent routes, X11 requests, a Wayland inhibitor and a D-Bus
 * call, and undoes them later. Hold tries the routes that fit the platform and counts as holding
 * when one of them works. The X11 and D-Bus steps store what their undo needs: the old saver
 * values, whether DPMS was on, and the inhibit cookie. Release hands these back, and the
 * destructor calls it too. The D-Bus calls block the caller, for up to DBusTimeoutMs each.
 */
#include "ScreenKeeper.h"

#include "WaylandIdleInhibitor.h"
#include "common/DebugPrint.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusInterface>
#include <QDBusReply>
#include <QGuiApplication>

#include <xcb/dpms.h>
#include <xcb/screensaver.h>
#include <xcb/xcb.h>

#include <cstdlib>

namespace {

const QString ScreenSaverService = QStringLiteral("org.freedesktop.ScreenSaver");
// A desktop that does not answer at once must not hold up the page.
constexpr int DBusTimeoutMs = 2000;

xcb_connection_t *X11Connection()
{
    // Qt offers this interface only on its xcb platform, so elsewhere the result is null and the
    // X11 steps do nothing. The connection belongs to Qt and must not be closed here.
    auto *x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 ? x11->connection() : nullptr;
}

bool HasExtension(xcb_connection_t *connection, xcb_extension_t *extension)
{
    // xcb caches this answer with the connection, so it must not be freed. Sending a request of an
    // extension the server lacks makes xcb shut the connection down, hence the check first.
    const xcb_query_extension_reply_t *data = xcb_get_extension_data(connection, extension);
    return data && data->present;
}

} // namespace

TScreenKeeper::TScreenKeeper(QObject *parent) : QObject(parent) {}

TScreenKeeper::~TScreenKeeper()
{
    Release();
}

bool TScreenKeeper::Hold(QWidget *window)
{
    // A repeated call must not run HoldX11 again: it would save the switched-off timeout of 0 as
    // the value to restore.
    if (m_holding)
        return true;
    m_x11Held = HoldX11();
    bool waylandHeld = false;
    if (window && QGuiApplication::platformName().startsWith(QLatin1String("wayland"))) {
        m_wayland = new TWaylandIdleInhibitor(*window, this); // says itself when the compositor cannot
        waylandHeld = m_wayland->Offered();
    }
    const bool dbusHeld = HoldDBus();
    m_holding = m_x11Held || waylandHeld || dbusHeld;
    if (!m_holding && !m_wayland)
        LogWarning(LogKiosk(),
                   QStringLiteral("KeepScreenOn: not available here (no X11 screen saver or DPMS extension, no "
                                  "freedesktop ScreenSaver service on the session bus)"));
    return m_holding;
}

void TScreenKeeper::Release()
{
    // Done before the m_holding test, because Hold leaves this object behind even when the
    // compositor offers nothing and no other route held.
    delete m_wayland;
    m_wayland = nullptr;
    if (!m_holding)
        return;
    m_holding = false;
    if (m_x11Held)
        ReleaseX11();
    ReleaseDBus();
}

bool TScreenKeeper::HoldX11()
{
    xcb_connection_t *connection = X11Connection();
    if (!connection)
        return false;
    const bool saver = HasExtension(connection, &xcb_screensaver_id);
    const bool dpms = HasExtension(connection, &xcb_dpms_id);
    if (!saver && !dpms)
        return false;
    // Without a reply m_savedSaver stays empty, and the saver's timeout is then neither changed
    // here nor set on release.
    if (xcb_get_screen_saver_reply_t *reply =
            xcb_get_screen_saver_reply(connection, xcb_get_screen_saver(connection), nullptr)) {
        m_savedSaver = SavedSaver{reply->timeout, reply->interval, reply->prefer_blanking, reply->allow_exposures};
        std::free(reply);
        // A timeout of 0 switches the saver off; others see that through GetScreenSaver.
        xcb_set_screen_saver(connection, 0, int16_t(m_savedSaver->interval), m_savedSaver->preferBlanking,
                             m_savedSaver->allowExposures);
    }
    // Suspending also covers a crash: the server lifts it when the connection ends.
    if (saver)
        xcb_screensaver_suspend(connection, 1);
    // DPMS is disabled only where it was on, so that release does not enable it on a server that
    // had it off.
    m_dpmsWasEnabled = false;
    if (dpms) {
        if (xcb_dpms_info_reply_t *info = xcb_dpms_info_reply(connection, xcb_dpms_info(connection), nullptr)) {
            m_dpmsWasEnabled = info->state != 0;
            std::free(info);
        }
        if (m_dpmsWasEnabled)
            xcb_dpms_disable(connection);
    }
    // None of the last requests waits for a reply, so they could otherwise sit in xcb's buffer.
    xcb_flush(connection);
    return true;
}

void TScreenKeeper::ReleaseX11()
{
    xcb_connection_t *connection = X11Connection();
    if (!connection)
        return;
    if (m_savedSaver)
        xcb_set_screen_saver(connection, int16_t(m_savedSaver->timeout), int16_t(m_savedSaver->interval),
                             m_savedSaver->preferBlanking, m_savedSaver->allowExposures);
    if (HasExtension(connection, &xcb_screensaver_id))
        xcb_screensaver_suspend(connection, 0);
    if (m_dpmsWasEnabled)
        xcb_dpms_enable(connection);
    xcb_flush(connection);
    m_savedSaver.reset();
}

bool TScreenKeeper::HoldDBus()
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected() || !bus.interface() || !bus.interface()->isServiceRegistered(ScreenSaverService))
        return false;
    QDBusInterface screenSaver(ScreenSaverService, QStringLiteral("/org/freedesktop/ScreenSaver"), ScreenSaverService,
                               bus);
    screenSaver.setTimeout(DBusTimeoutMs);
    const QDBusReply<quint32> cookie =
        screenSaver.call(QStringLiteral("Inhibit"), QStringLiteral("QuvDesk"), QStringLiteral("kiosk page shown"));
    if (!cookie.isValid()) {
        LogWarning(LogKiosk(), QStringLiteral("KeepScreenOn: the ScreenSaver service refused to inhibit: ") +
                                   cookie.error().message());
        return false;
    }
    // The optional itself marks an inhibit as held, so a cookie of 0 still gets released.
    m_inhibitCookie = cookie.value();
    return true;
}

void TScreenKeeper::ReleaseDBus()
{
    if (!m_inhibitCookie)
        return;
    QDBusInterface screenSaver(ScreenSaverService, QStringLiteral("/org/freedesktop/ScreenSaver"), ScreenSaverService,
                               QDBusConnection::sessionBus());
    screenSaver.setTimeout(DBusTimeoutMs);
    // The reply is not looked at and the cookie is dropped either way, so a second release sends
    // nothing.
    screenSaver.call(QStringLiteral("UnInhibit"), *m_inhibitCookie);
    m_inhibitCookie.reset();
}
