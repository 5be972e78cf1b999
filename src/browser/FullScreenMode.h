#pragma once

#include <QRect>
#include <QTimer>

class QWidget;

// Shows the window and brings it to the front with the focus, at a person's request (the manager's run of an item
// already shown), also where the window manager would take it for focus stealing.
void BringToFront(QWidget &window);

// A window's borderless, on-top full screen, told to the window manager so that it holds from the first frame:
// - under a window manager with the freedesktop hints, the hints go on the window before it is mapped, and when
//   the window was mapped just before (the manager may not have taken it yet) they are asked again once it has;
// - under one without those hints, or with none, the window bypasses the manager and covers the screen itself.
// Leaving gives the normal window back, centred on its screen with its frame on it.
class TFullScreenMode : public QObject {
  public:
    explicit TFullScreenMode(QWidget &window);
    TFullScreenMode(const TFullScreenMode &) = delete;
    TFullScreenMode &operator=(const TFullScreenMode &) = delete;

    // True from Enter to Leave.
    bool IsOn() const { return m_on; }
    void Enter();
    void Leave();

  protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

  private:
    void ApplyFlags(Qt::WindowFlags flags);
    void WaitForManager();
    void AskManagerAgain();

    QWidget &m_window;
    bool m_on = false;
    bool m_bypassed = false; // the window manager is bypassed (none, or one without the hints)
    Qt::WindowStates m_savedState = Qt::WindowNoState;
    QSize m_normalSize;
    QTimer m_waitForManager; // polls until the manager has taken a window mapped just before
    int m_waitRounds = 0;
};
