#pragma once

#include <QAbstractNativeEventFilter>
#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

#include <xcb/xcb.h>

#include <functional>
#include <optional>
#include <vector>

class QWidget;

// Keeps a locked full-screen kiosk window on the screen whatever the window manager is asked (X11): the window is on
// every desktop, offers the manager no iconify, and when it was iconified, sent to another desktop, hidden by "show
// desktop" or unmapped by another client anyway, it is back, full screen and on top. It acts on the X events that
// tell of such a change (the root's desktop properties, the window's state and its unmap), so it costs nothing
// while nothing happens. While it does not hold (the lock open, not full screen) the window is left as Qt has it.
class TKioskWindowKeeper : public QObject, public QAbstractNativeEventFilter {
    Q_OBJECT
  public:
    // holds tells whether the window is to be kept now (locked and full screen).
    TKioskWindowKeeper(QWidget &window, std::function<bool()> holds);
    ~TKioskWindowKeeper() override;

    bool nativeEventFilter(const QByteArray &eventType, void *message, qintptr *result) override;

  public slots:
    // Looks again whether to hold the window (the lock opened or closed).
    void Update();

  protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

  private:
    struct Atoms;
    // A native window was made: the hints go on it before it is mapped.
    void NewNativeWindow();
    void MarkIfHolding();
    // Looks at the window soon, once the events in hand have been handled.
    void CheckSoon();
    void Check();
    void Hold(xcb_window_t window);
    void Release(xcb_window_t window);
    // Puts the kiosk's hints on a window that is not mapped, so the manager takes them with the window.
    void MarkUnmapped(xcb_window_t window);
    // Corrects what the manager changed; true when something was off.
    bool KeepManaged(xcb_window_t window);
    bool KeepBypassing(xcb_window_t window);
    void KeepNoIconify(xcb_window_t window);
    void RestoreMotifHints(xcb_window_t window);
    bool Supported(const char *hint) const;
    void RaiseOwnDialogs();
    xcb_window_t Window() const;

    QWidget &m_window;
    std::function<bool()> m_holds;
    xcb_connection_t *m_c = nullptr;
    Atoms *m_atoms = nullptr;
    bool m_holding = false;
    bool m_sawUnmap = false;                        // another client may have unmapped the window
    std::optional<std::vector<uint32_t>> m_qtMotif; // Qt's own Motif hints, while ours replace them
    std::vector<uint32_t> m_ownMotif;               // the hints written in their place
    QTimer m_checkSoon;                             // single shot, to handle a burst of events once
    QTimer m_followUp;                              // single shot, while a correction has not shown yet
    QElapsedTimer m_streak;                         // since the first correction of one escape
    int m_streakChecks = 0;
    bool m_reportedStubborn = false;
};
