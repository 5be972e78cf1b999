#pragma once

#include "fleet/FleetPanel.h"

#include <QPointer>

#include <functional>
#include <memory>

class TfrmChrom;
class TFleetNotice;
class TRemoteConfig;
class TFleetLink;
class TPageSupervisor;
class TpcMgr;

// The runner's window as the fleet sees it: the supervisor's state and item, and the fleet's commands carried out
// by the same operations as the window's context menu. Showing an item, reloading and logging in again go through
// the page's supervisor, so that their failures are explained, waited out and recovered like any other. It reaches
// the window through its public operations and signals only. Configuration commands go to TRemoteConfig.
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
    void Configure(const TFleetCommand &command, TReplyDone done) override;

    // The supervisor that shows items, reloads and logs in again; until there is one, those are refused.
    void SetSupervisor(TPageSupervisor *supervisor);
    // Makes the seal key that item passwords come sealed to, once the data file is read.
    void StartRemoteConfig();
    // How the display's state is read and it is switched; until set, it reads "on" and takes no command.
    void SetDisplay(std::function<QString()> state, std::function<QString(const QString &mode)> command)
    {
        m_displayState = std::move(state);
        m_displayCommand = std::move(command);
    }

  private:
    TpcMgr &m_mgr;
    TfrmChrom &m_window;
    TFleetNotice *m_notice;
    TRemoteConfig *m_remote;
    QPointer<TPageSupervisor> m_supervisor;
    std::function<QString()> m_displayState;
    std::function<QString(const QString &)> m_displayCommand;
};

// The runner's fleet link, off unless "QuvDesk_cfg.txt" names a broker. Start it once the configuration is read.
class TRunnerFleet {
  public:
    TRunnerFleet(TpcMgr &mgr, TfrmChrom &window);
    ~TRunnerFleet();

    // Reads the settings; a link that is off or cannot work says why in the debug output.
    void Start();
    // Reports the supervisor's state from now on and lets it carry out the commands that show a page.
    void Supervise(TPageSupervisor &supervisor) { m_panel->SetSupervisor(&supervisor); }
    TFleetWindowPanel &Panel() { return *m_panel; }

  private:
    TpcMgr &m_mgr;
    std::unique_ptr<TFleetWindowPanel> m_panel;
    std::unique_ptr<TFleetLink> m_link;
};
