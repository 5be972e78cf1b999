#pragma once

#include "browser/BrowserWindow.h"
#include "items/ItemManager.h"
#include "supervisor/PageSupervisor.h"

#include <QObject>
#include <QTimer>

#include <functional>
#include <memory>

// The runner's start-up on its window: the first show loads the data file beside the program, then the
// supervisor logs the default item in and keeps its page on screen; with no item, or a login the service
// refused, the user is told and the window closes. A locked kiosk (an exit PIN is set) does not end so, since that
// would show the desktop: the status page keeps the reason, and the data file is read again when it changes.
class TDataFileWatcher;

class TRunnerStartup : public QObject {
    Q_OBJECT
  public:
    TRunnerStartup(TpcMgr &mgr, TfrmChrom &window);
    ~TRunnerStartup() override;

    // Before the window's first show: loads the data file, puts the window in full screen when the default item
    // asks for it and starts its login.
    void PrepareWindow();

    // Called once the data file and the configuration have been read, before the default item runs.
    std::function<void()> DataLoaded;

    // The supervisor of the default item's page; null until the window's first show.
    TPageSupervisor *Supervisor() const { return m_supervisor.get(); }

  signals:
    // The supervisor exists and starts the default item (the fleet link attaches here).
    void SupervisorStarted(TPageSupervisor *supervisor);

  private:
    void LoadOnce();
    void FormShow();
    // Once: the supervisor logs the default item in and keeps its page on screen.
    void StartSupervisor();
    // A locked kiosk, which must not end on an error that only a change can cure.
    bool KeepsRunning() const;
    // Reads the data file again from now on when it changes.
    void WatchDataFile();
    // The status page with the reason there is no item to show, until the data file has one.
    void WaitForItems();
    // The data file changed, or it is time to look again: shows its default item when the panel waits for one.
    void DataFileChanged();

    TpcMgr &m_mgr;
    TfrmChrom &m_window;
    std::unique_ptr<TPageSupervisor> m_supervisor;
    std::unique_ptr<TDataFileWatcher> m_fileWatch;
    TSupervisorOptions m_options; // from the configuration, read with the data file
    QTimer m_itemRetry;
    int m_itemAttempts = 0;
    bool m_loaded = false;
};

// Why the loaded data file gives nothing to show, for the operator: missing, unreadable (with the system's reason,
// as "Permission denied"), or without an item.
QString NoItemText(const TpcMgr &mgr);

// Runs QuvDeskRun in an existing application object: the window, the start-up and the event loop, until the
// window closes. programDir holds "QuvDesk.dat" and "QuvDesk_cfg.txt"; httpOptions serve tests.
int RunRunner(const QString &programDir, const TwhOptions &httpOptions = {});
