#pragma once

#include <QObject>

class QKeyEvent;
class TExitLock;
class TfrmChrom;

// What a locked kiosk denies a passer-by: in full screen the engine's keys that leave the page (history, window
// and tab keys, the developer tools unless in developer mode) do nothing (its menu is TKioskMenu's); closing the
// window asks for the PIN in any state. Entering full screen locks again.
class TPageLockdown : public QObject {
    Q_OBJECT
  public:
    TPageLockdown(TfrmChrom &window, TExitLock &lock, bool devMode);
    ~TPageLockdown() override;

    // True while keys and menu are held back: locked and in full screen.
    bool Active() const;
    // True for a key that would leave the page or open the developer tools.
    static bool IsLeavingKey(const QKeyEvent &event, bool devMode);

  protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

  private:
    TfrmChrom &m_window;
    TExitLock &m_lock;
    bool m_devMode;
    bool m_wasFullScreen;
};
