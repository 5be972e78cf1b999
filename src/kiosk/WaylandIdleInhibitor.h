#pragma once

#include <QObject>
#include <QPointer>

class QWidget;
class QWindow;
struct wl_display;
struct wl_event_queue;
struct wl_registry;
struct zwp_idle_inhibit_manager_v1;
struct zwp_idle_inhibitor_v1;

// Keeps a Wayland compositor from going idle (blanking the output, locking it) while the window is on screen:
// an inhibitor of the idle-inhibit protocol (zwp_idle_inhibit_manager_v1) on the window's surface, made anew
// whenever the window gets a new surface. Where the compositor does not offer the protocol, that is said once in
// the debug output. Qt 6.4 has no API for it, so this speaks the protocol on Qt's own display connection, on an
// event queue of its own.
class TWaylandIdleInhibitor : public QObject {
    Q_OBJECT
  public:
    explicit TWaylandIdleInhibitor(QWidget &window, QObject *parent = nullptr);
    ~TWaylandIdleInhibitor() override;

    // True when the compositor offers idle inhibiting.
    bool Offered() const { return m_manager != nullptr; }
    // True while an inhibitor is on the window's surface.
    bool Inhibiting() const { return m_inhibitor != nullptr; }

  protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

  private:
    static void OnGlobal(void *data, wl_registry *registry, uint32_t name, const char *interface, uint32_t version);
    void Inhibit();
    void Uninhibit();

    QWidget &m_window;
    QPointer<QWindow> m_watched;
    wl_display *m_display = nullptr;
    wl_event_queue *m_queue = nullptr;
    zwp_idle_inhibit_manager_v1 *m_manager = nullptr;
    zwp_idle_inhibitor_v1 *m_inhibitor = nullptr;
    bool m_toldInhibited = false;
};
