#pragma once

#include "FleetPanel.h"
#include "RunState.h"

#include <memory>

class TfrmChrom;
class TFleetNotice;
class TFleetLink;
class TPageLoadTracker;
class TpcItem;
class TpcMgr;

// The runner's window as the fleet sees it: its state and item, and the fleet's commands carried out by the same
// operations as the window's context menu. It reaches the window through its public operations and signals only.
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
    QByteArray Screenshot(QString *error) override;

    // Takes the run state to report (from whoever supervises the runner).
    void SetRunState(const TRunState &state);

  signals:
    // The fleet asked for a re-login and it was done.
    void Relogged();

  private:
    // Logs item in off the user-interface thread (a fresh session when fresh), then shows it.
    void LoginAndShow(TpcItem &item, bool fresh, const TCommandDone &done);

    TpcMgr &m_mgr;
    TfrmChrom &m_window;
    TFleetNotice *m_notice;
    TRunState m_state;
};

// The runner's fleet link, off unless "QuvDesk_cfg.txt" names a broker. Start it once the configuration is read.
class TRunnerFleet {
  public:
    TRunnerFleet(TpcMgr &mgr, TfrmChrom &window);
    ~TRunnerFleet();

    // Reads the settings; a link that is off or cannot work says why in the debug output.
    void Start();
    TFleetWindowPanel &Panel() { return *m_panel; }

  private:
    TpcMgr &m_mgr;
    std::unique_ptr<TFleetWindowPanel> m_panel;
    std::unique_ptr<TPageLoadTracker> m_runState;
    std::unique_ptr<TFleetLink> m_link;
};
