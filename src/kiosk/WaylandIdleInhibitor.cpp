/*
 * Binds the compositor's idle-inhibit manager once, in the constructor, then creates and destroys
 * an inhibitor as the window's surface comes and goes. One event filter serves both the widget and
 * its native window and drives Inhibit and Uninhibit; m_inhibitor tells whether there is something
 * to create or destroy. Without a manager no filter is installed and the object stays idle.
 */
#include "WaylandIdleInhibitor.h"

#include "common/DebugPrint.h"

#include <QEvent>
#include <QGuiApplication>
#include <QPlatformSurfaceEvent>
#include <QTimer>
#include <QWidget>
#include <QWindow>
#include <qpa/qplatformnativeinterface.h>

#include "idle-inhibit-unstable-v1-client-protocol.h"

#include <cstring>

namespace {

void *NativeResource(const QByteArray &resource, QWindow *window = nullptr)
{
    QPlatformNativeInterface *native = QGuiApplication::platformNativeInterface();
    if (!native)
        return nullptr;
    return window ? native->nativeResourceForWindow(resource, window) : native->nativeResourceForIntegration(resource);
}

// Removals are ignored, but the entry must exist: libwayland aborts on an event whose listener
// function is null.
void OnGlobalRemove(void *, wl_registry *, uint32_t) {}

} // namespace

TWaylandIdleInhibitor::TWaylandIdleInhibitor(QWidget &window, QObject *parent) : QObject(parent), m_window(window)
{
    m_display = static_cast<wl_display *>(NativeResource(QByteArrayLiteral("wl_display")));
    if (!m_display)
        return;
    // Qt's thread reads the default queue; the globals come to this one, read here.
    m_queue = wl_display_create_queue(m_display);
    // New proxies inherit the queue of the object they are made from. Setting the queue on a
    // wrapper puts the registry on m_queue from its start and leaves Qt's own display proxy where
    // it was.
    auto *display = static_cast<wl_display *>(wl_proxy_create_wrapper(m_display));
    wl_proxy_set_queue(reinterpret_cast<wl_proxy *>(display), m_queue);
    wl_registry *registry = wl_display_get_registry(display);
    wl_proxy_wrapper_destroy(display);
    // Static because libwayland keeps the pointer and does not copy the table.
    static const wl_registry_listener listener = {&TWaylandIdleInhibitor::OnGlobal, OnGlobalRemove};
    wl_registry_add_listener(registry, &listener, this);
    // Blocks until the compositor has answered, by which time OnGlobal has run for the globals it
    // announced. A null m_manager after this means the protocol is not offered.
    wl_display_roundtrip_queue(m_display, m_queue);
    wl_registry_destroy(registry);
    if (!m_manager) {
        LogWarning(LogKiosk(),
                   QStringLiteral("KeepScreenOn: the Wayland compositor offers no idle inhibiting "
                                  "(zwp_idle_inhibit_manager_v1); it may blank the screen while the page shows"));
        return;
    }
    m_window.installEventFilter(this);
    Inhibit();
}

TWaylandIdleInhibitor::~TWaylandIdleInhibitor()
{
    // The inhibitor and the manager live on m_queue, so they go before it; the flush sends their
    // destroy requests.
    Uninhibit();
    if (m_manager)
        zwp_idle_inhibit_manager_v1_destroy(m_manager);
    if (m_queue) {
        wl_display_flush(m_display);
        wl_event_queue_destroy(m_queue);
    }
}

void TWaylandIdleInhibitor::OnGlobal(void *data, wl_registry *registry, uint32_t name, const char *interface, uint32_t)
{
    auto *self = static_cast<TWaylandIdleInhibitor *>(data);
    if (!self->m_manager && std::strcmp(interface, zwp_idle_inhibit_manager_v1_interface.name) == 0)
        self->m_manager = static_cast<zwp_idle_inhibit_manager_v1 *>(
            wl_registry_bind(registry, name, &zwp_idle_inhibit_manager_v1_interface, 1));
}

bool TWaylandIdleInhibitor::eventFilter(QObject *watched, QEvent *event)
{
    switch (event->type()) {
    case QEvent::Show:
        // The surface comes with the native window's show, after this event.
        QTimer::singleShot(0, this, &TWaylandIdleInhibitor::Inhibit);
        break;
    // Expose reaches the native window, not the widget. It retries when the surface was not there
    // yet at the Show timer, or was made anew.
    case QEvent::Expose:
        if (watched == m_watched)
            Inhibit();
        break;
    case QEvent::Hide:
        Uninhibit();
        break;
    // The inhibitor refers to the surface, so it is destroyed first.
    case QEvent::PlatformSurface:
        if (static_cast<QPlatformSurfaceEvent *>(event)->surfaceEventType() ==
            QPlatformSurfaceEvent::SurfaceAboutToBeDestroyed)
            Uninhibit();
        break;
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}

void TWaylandIdleInhibitor::Inhibit()
{
    // These tests let Show and Expose call this freely: an existing inhibitor is kept, and a
    // hidden window gets none.
    QWindow *handle = m_window.windowHandle();
    if (!m_manager || m_inhibitor || !handle || !m_window.isVisible())
        return;
    // A widget can get a new native window, which needs the filter as well; m_watched clears
    // itself when the old one is deleted.
    if (handle != m_watched) {
        m_watched = handle;
        handle->installEventFilter(this);
    }
    auto *surface = static_cast<wl_surface *>(NativeResource(QByteArrayLiteral("surface"), handle));
    if (!surface)
        return;
    m_inhibitor = zwp_idle_inhibit_manager_v1_create_inhibitor(m_manager, surface);
    wl_display_flush(m_display);
    if (!m_toldInhibited) {
        m_toldInhibited = true;
        LogInfo(LogKiosk(), QStringLiteral("KeepScreenOn: idle inhibited on the window's Wayland surface"));
    }
}

void TWaylandIdleInhibitor::Uninhibit()
{
    if (!m_inhibitor)
        return;
    zwp_idle_inhibitor_v1_destroy(m_inhibitor);
    // Cleared so that the next Show or Expose makes a new inhibitor.
    m_inhibitor = nullptr;
    wl_display_flush(m_display);
}
