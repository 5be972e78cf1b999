#pragma once

#include "Backoff.h"
#include "PageWatch.h"
#include "SupervisorOptions.h"
#include "SupervisorStatus.h"
#include "SystemdNotifier.h"
#include "items/ItemView.h"

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

#include <functional>
#include <optional>
#include <vector>

class TLoginRunner;
class TpcItem;
class TSupervisedWindow;

// Hears how a request to show an item or log it in again ended: an empty text once its page is shown, else the
// reason the panel waits or ends, as the operator's box would say it.
using TShowDone = std::function<void(const QString &error)>;

// Keeps the shown item's page on screen: it tells transient failures from permanent ones, waits with back-off on
// a status page, logs in again when the session expired, reloads after a crash, a hang or too much memory,
// re-creates the view when a reload does not help, and tells systemd that the program is ready and alive.
// It is the one owner of the shown item: whoever wants an item shown asks it, and the window shows what it is told
// and reports page events to its slots. As the item view of the program's runs, it shows an item that has logged in.
class TPageSupervisor : public QObject, public TpcItemView {
    Q_OBJECT
  public:
    // Logins and the server checks run through logins, off the window's thread.
    TPageSupervisor(TSupervisedWindow &window, TLoginRunner &logins, TSupervisorOptions options,
                    QObject *parent = nullptr);
    ~TPageSupervisor() override;

    // Shows item from now on: logs it in unless it holds a session, then loads its page. A permanent failure of
    // the first login of the run is shown in the error box "登录错误: " and closes the window, unless the options
    // keep the program running: then the status page waits for a change. Transient failures, and every failure once
    // a page was shown, are waited out on the status page. With NoRetry every failure that would wait ends so.
    void Show(TpcItem &item, TShowDone done = {});
    // The item shown or being shown; null before the first Show.
    TpcItem *Item() const { return m_item; }
    // The supervisor's state as others see it.
    const TSupervisorStatus &Status() const { return m_status; }
    const TSupervisorOptions &Options() const { return m_options; }
    // True while it waits after a failure that only a change of the item or of the service can cure.
    bool WaitsForChange() const { return m_waitsForChange && m_status.State == TSupervisorState::Waiting; }

    // The item view of a run: ShowView and LoadItem show a logged-in item through the supervisor.
    bool IsShown() const override;
    void ShowView() override;
    void LoadItem(TpcItem &item) override { Show(item); }
    void ShowRunError(const QString &text) override;

  public slots:
    // Reloads the page: at once while waiting, with a new login on the expired-session page or without a session.
    void Reload();
    // Logs the item in again and loads its new page; done hears the outcome.
    void Relogin(TShowDone done = {});

    // The main frame's page of the item loaded; every load counts.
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
    // A box of the page opened or closed: the watchdog waits for the person.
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
    // Waits on the status page: the back-off's next delay, or fixedDelayMs when it is set.
    void Wait(const QString &waitingFor, const QString &errorText, TNextAttempt next, int fixedDelayMs = 0);
    // With NoRetry the error box and the end, as without supervision; else the wait on the status page.
    void WaitOrEnd(const QString &boxText, const QString &waitingFor, const QString &errorText, TNextAttempt next);
    // The error box, then the end; or, when the program keeps running, the wait for a change.
    void EndWithError(const QString &boxText, const QString &errorText);
    void Attempt();
    void ShowLoginUnderWay();
    void ProbeServer();
    void RecoverAfterCrash();
    void Recover(const QString &reason);
    bool CanShowPage() const;
    // Answers the requests waiting for the outcome: error is empty once the page is shown.
    void Answer(const QString &error);

    TSupervisedWindow &m_window;
    TLoginRunner &m_logins;
    TSupervisorOptions m_options;
    TSystemdNotifier m_systemd;
    TPageWatch m_watch;
    TSupervisorStatus m_status;
    TBackoff m_backoff;
    TpcItem *m_item = nullptr;
    TNextAttempt m_next = TNextAttempt::Login;
    QTimer m_retryTimer;
    QTimer m_recoveryTimer;
    QTimer m_loadTimer;
    QTimer m_slowLoginTimer;
    QElapsedTimer m_lastRecovery; // invalid until the first crash recovery
    std::vector<TShowDone> m_awaited;
    bool m_everShown = false;
    bool m_loggingIn = false;
    bool m_probing = false;
    // The attempts so far when a person tried again while waiting: a failure of that try counts on from there and
    // waits as long as before, not longer.
    std::optional<int> m_earlyAttemptAfter;
    bool m_loadExpected = false;
    bool m_ending = false;         // the error box is shown and the window closes after it
    bool m_waitsForChange = false; // the wait is for a change, not for the service
    int m_loginGeneration = 0;     // a result of an earlier generation is dropped
    int m_probeGeneration = 0;     // likewise for server checks
};
