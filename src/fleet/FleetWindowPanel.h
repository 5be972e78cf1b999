#pragma once

#include "FleetPanel.h"
#include "supervisor/PageSupervisor.h"
#include "RunState.h"

#include <QPointer>

#include <functional>
#include <memory>
#include <vector>

class TfrmChrom;
class TFleetNotice;
class TFleetLink;
class TRunStateTracker;
class TpcItem;
class TpcMgr;

// The runner's window as the fleet sees it: its state and item, and the fleet's commands carried out by the same
// operations as the window's context menu; reload and re-login go through the page's supervisor, so that their
// failures are waited out and recovered like any other. It reaches the window through its public operations and
// signals only.
class TFleetWindowPanel : public TFleetPanel {
    Q_OBJECT
  public:
    TFleetWindowPanel(TpcMgr &mgr, TfrmChrom &window);

    TPanelStatus Status() const override;
    QString BusyReason() const override;
    QString Reload() override;
    void Relogin(TCommandDone done) override;
    void RunItem(int position, TCommandDone done) override;
    QString ShowMessage(const QString &text) override;
    QString Zoom(double percent) override;
    QString Display(const QString &mode) override;
    void Screenshot(TScreenshotDone done) override;

    // Takes the run state to report; a re-login waiting for its outcome hears it from here.
    void SetRunState(const TRunState &state);
    // The supervisor that reloads and logs in again; until there is one, both are refused.
    void SetSupervisor(TPageSupervisor *supervisor) { m_supervisor = supervisor; }
    // How the display's state is read and it is switched; until set, it reads "on" and takes no command.
    void SetDisplay(std::function<QString()> state, std::function<QString(const QString &mode)> command)
    {
        m_displayState = std::move(state);
        m_displayCommand = std::move(command);
    }

  private:
    // Logs item in off the user-interface thread, then shows it.
    void LoginAndShow(TpcItem &item, const TCommandDone &done);

    TpcMgr &m_mgr;
    TfrmChrom &m_window;
    TFleetNotice *m_notice;
    TRunState m_state;
    QPointer<TPageSupervisor> m_supervisor;
    std::function<QString()> m_displayState;
    std::function<QString(const QString &)> m_displayCommand;
    std::vector<TCommandDone> m_reloginsAwaited; // answered when the page is shown again or the supervisor waits
};

// The runner's fleet link, off unless "QuvDesk_cfg.txt" names a broker. Start it once the configuration is read.
class TRunnerFleet {
  public:
    TRunnerFleet(TpcMgr &mgr, TfrmChrom &window);
    ~TRunnerFleet();

    // Reads the settings; a link that is off or cannot work says why in the debug output.
    void Start();
    // Reports the supervisor's state from now on and lets it carry out reloads and re-logins.
    void Supervise(TPageSupervisor &supervisor);
    TFleetWindowPanel &Panel() { return *m_panel; }

  private:
    TpcMgr &m_mgr;
    std::unique_ptr<TFleetWindowPanel> m_panel;
    std::unique_ptr<TRunStateTracker> m_runState;
    std::unique_ptr<TFleetLink> m_link;
};
