#pragma once

#include <QObject>

#include <memory>

class TfrmChrom;
class TpcMgr;
class TExitLock;
class TPageLockdown;
class TScreenKeeper;
class TCursorHider;
class TKioskPagePolicy;
class TDisplayPower;

// The kiosk layer around the runner's browser window: exit PIN and lockdown, the screen kept on, the pointer hidden,
// the monitor, the on-screen keyboard, the display's schedule, each behind its key of the configuration or value of the
// data file. Started once the data file is loaded.
class TKioskPanel : public QObject {
    Q_OBJECT
  public:
    TKioskPanel(TpcMgr &mgr, TfrmChrom &window);
    ~TKioskPanel() override;

    // Reads the loaded settings and configuration and attaches each behaviour to the window.
    void Start();

    // The exit lock; null before Start.
    TExitLock *ExitLock() const { return m_exitLock; }
    // The display's power and schedule; null before Start.
    TDisplayPower *DisplayPower() const { return m_displayPower; }

  private:
    TpcMgr &m_mgr;
    TfrmChrom &m_window;
    TExitLock *m_exitLock = nullptr;
    TPageLockdown *m_lockdown = nullptr;
    std::unique_ptr<TKioskPagePolicy> m_pagePolicy;
    TScreenKeeper *m_screenKeeper = nullptr;
    TCursorHider *m_cursorHider = nullptr;
    TDisplayPower *m_displayPower = nullptr;
};
