#pragma once

#include "BrowserWindow.h"
#include "ItemManager.h"

#include <QObject>

#include <functional>

// The runner's start-up on its window: the first show loads the data file beside the program, then the default
// item is run; with no item, or a failed login, the user is told and the window closes.
class TRunnerStartup : public QObject {
  public:
    // loaded runs once the data file was read, before the default item is run.
    TRunnerStartup(TpcMgr &mgr, TfrmChrom &window, std::function<void()> loaded = {});

  private:
    void FormShow();

    TpcMgr &m_mgr;
    TfrmChrom &m_window;
    std::function<void()> m_dataLoaded;
    bool m_loaded = false;
};

// Runs QuvDeskRun in an existing application object: the window, the start-up and the event loop, until the
// window closes. programDir holds "QuvDesk.dat" and "QuvDesk_cfg.txt"; httpOptions serve tests.
int RunRunner(const QString &programDir, const TwhOptions &httpOptions = {});
