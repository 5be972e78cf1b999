#pragma once

#include "FakeCloudProcess.h"
#include "RunnerFolder.h"
#include "WaitFor.h"
#include "browser/BrowserWindow.h"
#include "common/NetChangeNotifier.h"
#include "items/ItemManager.h"
#include "runner/RunnerStartup.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QString>

#include <functional>
#include <memory>

// The stand-in service on two ports chosen once, so that it can stop and come back at the same address.
class TStandInService {
  public:
    TStandInService();
    ~TStandInService();

    // Starts the service; false when it did not come up (its error output is then on standard error).
    bool Start();
    // Stops it and waits; false when it did not end cleanly.
    bool Stop();
    bool Running() const { return m_process != nullptr; }
    // The service's HTTP address, also while it is stopped.
    QString HttpBase() const;
    // The running service; null while stopped.
    FakeCloudProcess *Process() const { return m_process.get(); }

  private:
    int m_httpPort;
    int m_httpsPort;
    std::unique_ptr<FakeCloudProcess> m_process;
};

// QuvDeskRun in this process on a program folder: its window, start-up and supervisor, the window shown.
class TRunnerInProcess {
  public:
    explicit TRunnerInProcess(const QString &folder);

    // Null until the window's first show has started the supervisor.
    TPageSupervisor *Supervisor() const { return startup.Supervisor(); }
    // The supervisor's state; Starting while there is no supervisor yet.
    TSupervisorState State() const;
    // The item's page is on screen and answering, fitted, and the main frame is at the item's page.
    bool PageFitted() const;
    // Runs the event loop until the item's page has loaded once more and is fitted; watch runs on every turn.
    // Answers the seconds since since, or -1 after timeoutMs.
    double WaitPageBack(const QElapsedTimer &since, const std::function<void()> &watch = {}, int timeoutMs = 90000);

    TpcMgr mgr;
    TfrmChrom window;
    TNetChangeNotifier addresses{NetChangeDelayMs};
    TRunnerStartup startup;
};
