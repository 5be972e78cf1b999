#pragma once

#include "Backoff.h"
#include "RendererLookout.h"
#include "SupervisorOptions.h"
#include "SupervisorStatus.h"
#include "SystemdNotifier.h"

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

#include <optional>

class TLoginRunner;
class TpcItem;
class TSupervisedWindow;

// Keeps the shown item's page on screen: it tells transient failures from permanent ones, waits with back-off on
// a status page, logs in again when the session expired, reloads after a crash, a hang or too much memory,
// re-creates the view when a reload does not help, and tells systemd that the program is ready and alive.
// The window reports page events to its slots; the supervisor tells the window what to do.
class TPageSupervisor : public QObject {
    Q_OBJECT
  public:
    // Logins and the server checks run through logins, off the window's thread.
    TPageSupervisor(TSupervisedWindow &window, TLoginRunner &logins, TSupervisorOptions options,
                    QObject *parent = nullptr);
    ~TPageSupervisor() override;

    // Logs the item in unless it holds a session, then shows its page. A permanent failure of the first login
    // is shown in the error box "登录错误: " and closes the window; transient failures, and every failure once the
    // page was shown, are waited out on the status page. With NoRetry every failure that would wait ends so.
    void Start(TpcItem &item);
    // The supervisor's state as others see it.
    const TSupervisorStatus &Status() const { return m_status; }
    const TSupervisorOptions &Options() const { return m_options; }

  public slots:
    // Reloads the page: at once while waiting, with a new login on the expired-session page or without a session.
    void Reload();
    // Logs the item in again and loads its new page.
    void Relogin();

    // The window started loading an item's page (also when another part of the program ran the item).
    void PageLoadStarted(TpcItem &item);
    // The main frame's page of the item loaded.
    void PageLoaded();
    // The main frame's page could not be loaded (no connection, HTTP 5xx ...); text says why.
    void PageLoadFailed(const QString &text);
    // A frame was about to go to the expired-session page and was stopped.
    void SessionExpired();
    // The page's render process ended; reason is for the debug output.
    void RendererEnded(const QString &reason, int exitCode);
    // The page answered a heartbeat.
    void Heartbeat();
    // The computer's addresses changed.
    void NetworkChanged();
    // A box of the page opened or closed: while one is open the page waits for a person, which is no hang, however
    // long it takes.
    void PageDialogChanged(bool open);

  signals:
    // The state, an error text or a counter changed.
    void StatusChanged(const TSupervisorStatus &status);

  private:
    enum class TNextAttempt { Login, ProbeThenLogin };

    void SetState(TSupervisorState state, const QString &errorText = {});
    void Login();
    void LoginFinished(bool ok, const TpcItem &loggedIn);
    void LoadPage();
    void Wait(const QString &waitingFor, const QString &errorText, TNextAttempt next);
    // With NoRetry the error box and the end, as without supervision; else the wait on the status page.
    void WaitOrEnd(const QString &boxText, const QString &waitingFor, const QString &errorText, TNextAttempt next);
    void EndWithError(const QString &boxText);
    void Attempt();
    void ShowLoginUnderWay();
    void ProbeServer();
    void RecoverAfterCrash();
    void CheckHeartbeat();
    void CheckMemory(qint64 pid, qint64 pssKiB);
    void SetMemoryReloaded(bool reloaded);
    void FeedSystemd();
    void Recover(const QString &reason);
    bool CanShowPage() const;

    TSupervisedWindow &m_window;
    TLoginRunner &m_logins;
    TSupervisorOptions m_options;
    TSystemdNotifier m_systemd;
    TSupervisorStatus m_status;
    TBackoff m_backoff;
    TpcItem *m_item = nullptr;
    TNextAttempt m_next = TNextAttempt::Login;
    QTimer m_retryTimer;
    QTimer m_recoveryTimer;
    QTimer m_loadTimer;
    QTimer m_slowLoginTimer;
    QTimer m_systemdTimer;
    QElapsedTimer m_lastRecovery; // invalid until the first crash recovery
    TRendererLookout m_lookout;
    qint64 m_lastHangStepMs = 0;   // SteadyMs of the last watchdog step
    int m_hangSteps = 0;           // watchdog steps taken since the page last answered: new view, again, end
    bool m_memoryReloaded = false; // the last memory check reloaded the page
    bool m_pageDialogOpen = false;
    bool m_everShown = false;
    bool m_loggingIn = false;
    bool m_probing = false;
    // The attempts so far when a person tried again while waiting: a failure of that try counts on from there and
    // waits as long as before, not longer.
    std::optional<int> m_earlyAttemptAfter;
    bool m_loadExpected = false;
    bool m_ending = false;     // the error box is shown and the window closes after it
    int m_loginGeneration = 0; // a result of an earlier generation is dropped
    int m_probeGeneration = 0; // likewise for server checks
};
