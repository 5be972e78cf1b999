#include "PageSupervisor.h"

#include "FailureClass.h"
#include "StatusPage.h"
#include "SupervisedWindow.h"
#include "common/DebugPrint.h"
#include "items/Item.h"
#include "items/LoginRunner.h"
#include "items/ServiceErrorText.h"
#include "service/HttpCache.h"

#include <QCoreApplication>
#include <QUrl>

#include <algorithm>
#include <utility>

namespace {

const QString WaitingForServer = QStringLiteral("正在连接服务器…");
const QString WaitingForPageServer = QStringLiteral("正在等待服务器恢复…");
const QString WaitingForRelogin = QStringLiteral("正在重新登录…");
const QString WaitingForChange = QStringLiteral("正在等待项目或服务的更改…");

} // namespace

QString StateName(TSupervisorState state)
{
    switch (state) {
    case TSupervisorState::Starting:
        return QStringLiteral("starting");
    case TSupervisorState::Waiting:
        return QStringLiteral("waiting");
    case TSupervisorState::Shown:
        return QStringLiteral("shown");
    case TSupervisorState::Recovering:
        return QStringLiteral("recovering");
    }
    return QString();
}

TPageSupervisor::TPageSupervisor(TSupervisedWindow &window, TLoginRunner &logins, TSupervisorOptions options,
                                 QObject *parent)
    : QObject(parent), m_window(window), m_logins(logins), m_options(std::move(options)),
      m_watch(window, m_options, m_systemd), m_backoff(m_options.BackoffFirstMs, m_options.BackoffCapMs)
{
    qRegisterMetaType<TSupervisorStatus>();
    if (!m_options.EndProgram)
        m_options.EndProgram = [](int exitCode) { QCoreApplication::exit(exitCode); };
    m_status.Since = QDateTime::currentDateTime();

    m_retryTimer.setSingleShot(true);
    // A coarse timer may fire up to 5 % late: 3 s on a minute's wait, while the back-off's jitter is its own.
    m_retryTimer.setTimerType(Qt::PreciseTimer);
    connect(&m_retryTimer, &QTimer::timeout, this, &TPageSupervisor::Attempt);
    m_recoveryTimer.setSingleShot(true);
    m_recoveryTimer.setTimerType(Qt::PreciseTimer); // a coarse timer may fire the gap early
    connect(&m_recoveryTimer, &QTimer::timeout, this, &TPageSupervisor::RecoverAfterCrash);
    m_slowLoginTimer.setSingleShot(true);
    m_slowLoginTimer.setInterval(m_options.SlowLoginMs);
    connect(&m_slowLoginTimer, &QTimer::timeout, this, &TPageSupervisor::ShowLoginUnderWay);
    m_loadTimer.setSingleShot(true);
    connect(&m_loadTimer, &QTimer::timeout, this, [this] { PageLoadFailed(QStringLiteral("页面加载超时")); });

    connect(&m_watch, &TPageWatch::RecoveryNeeded, this, &TPageSupervisor::Recover);
    connect(&m_watch, &TPageWatch::GaveUp, this, [this] { m_options.EndProgram(ExitCodePageHung); });
}

TPageSupervisor::~TPageSupervisor() = default; // the login runner drops results for a supervisor that is gone

void TPageSupervisor::Show(TpcItem &item, TShowDone done)
{
    // What was under way was for the item shown before: its results are dropped.
    m_item = &item;
    ++m_loginGeneration;
    ++m_probeGeneration;
    m_loggingIn = m_probing = false;
    m_retryTimer.stop();
    m_slowLoginTimer.stop();
    m_earlyAttemptAfter.reset();
    m_backoff.Reset();
    if (done)
        m_awaited.push_back(std::move(done));
    SetState(TSupervisorState::Starting);
    if (item.SessionID().isEmpty())
        Login();
    else
        LoadPage();
}

bool TPageSupervisor::IsShown() const
{
    return m_window.IsShown();
}

void TPageSupervisor::ShowView()
{
    m_window.ShowView();
}

void TPageSupervisor::ShowRunError(const QString &text)
{
    m_window.ShowRunError(text);
}

void TPageSupervisor::Answer(const QString &error)
{
    for (const TShowDone &done : std::exchange(m_awaited, {}))
        done(error);
}

void TPageSupervisor::SetState(TSupervisorState state, const QString &errorText)
{
    if (state != m_status.State)
        m_status.Since = QDateTime::currentDateTime();
    m_status.State = state;
    m_status.ErrorText = errorText;
    if (state != TSupervisorState::Waiting)
        m_waitsForChange = false;
    const bool pageOnScreen =
        !m_ending && m_item && (state == TSupervisorState::Shown || state == TSupervisorState::Recovering);
    m_watch.Watch(!pageOnScreen                      ? TPageWatch::TWatched::Nothing
                  : state == TSupervisorState::Shown ? TPageWatch::TWatched::SettledPage
                                                     : TPageWatch::TWatched::Page);
    if (state != TSupervisorState::Waiting) {
        m_status.NextAttempt = QDateTime();
        m_status.Attempts = 0;
    }
    // The kiosk is up once it shows something: the page, or the status page while the service is away (a unit
    // waiting for READY=1 through an outage would time out and be restarted, or hold up an upgrade's restart).
    if (state == TSupervisorState::Shown || state == TSupervisorState::Waiting)
        m_systemd.Ready();
    emit StatusChanged(m_status);
}

bool TPageSupervisor::CanShowPage() const
{
    // A page address without a server would load nothing, for good.
    const TpcSession session = m_item->Session();
    return !session.SessionID.isEmpty() && !QUrl(m_item->PageURL()).host().isEmpty();
}

void TPageSupervisor::Login()
{
    if (m_loggingIn || !m_item)
        return;
    m_loggingIn = true;
    // A login supersedes a server check under way: the check's late answer would start another login or put the
    // status page over the page this one loads.
    m_probing = false;
    ++m_probeGeneration;
    const int generation = ++m_loginGeneration;
    // Off the window's thread, so that the status page keeps painting while the server keeps us waiting. The
    // login runs on a copy: the shown item keeps its page address until the result is in.
    // Before any page is shown, a login that keeps the server waiting puts the status page up instead of an empty
    // window; later the page on screen stays until the result.
    if (!m_everShown && m_status.State != TSupervisorState::Waiting)
        m_slowLoginTimer.start();
    m_logins.Start(*m_item, this, [this, generation](bool ok, const TpcItem &loggedIn) {
        if (generation != m_loginGeneration)
            return;
        m_loggingIn = false;
        m_slowLoginTimer.stop();
        LoginFinished(ok, loggedIn);
    });
}

void TPageSupervisor::LoginFinished(bool ok, const TpcItem &loggedIn)
{
    if (!m_item->TakeLogin(loggedIn)) {
        Login(); // the item's credentials changed meanwhile: a login with the new ones
        return;
    }
    if (ok) {
        // Counted when done: the attempts that an outage fails are retries, not re-logins.
        if (m_everShown)
            ++m_status.Relogins;
        LoadPage();
        return;
    }
    const TpcSession session = m_item->Session();
    const QString boxText = QStringLiteral("登录错误: ") + ExplainLoginError(session);
    if (!m_everShown && ClassifyLoginFailure(session.ErrorOrigin, session.ErrorCode) == TFailureKind::Permanent) {
        EndWithError(boxText, ExplainLoginError(session));
        return;
    }
    // Once the page was shown, every failed login is waited out, since the panel must come back by itself; only
    // NoRetry ends then.
    WaitOrEnd(boxText, m_everShown ? WaitingForRelogin : WaitingForServer, ExplainLoginError(session),
              TNextAttempt::Login);
}

void TPageSupervisor::EndWithError(const QString &boxText, const QString &errorText)
{
    m_retryTimer.stop();
    m_loadTimer.stop();
    m_loadExpected = false;
    Answer(boxText);
    if (m_options.KeepsRunning && !m_options.NoRetry) {
        // Ending would show the desktop of a locked kiosk: the reason stays on screen, and the panel tries again
        // now and then, or at once when the item changes. The box comes once, not at every try.
        const bool told = m_waitsForChange;
        m_waitsForChange = true;
        LogWarning(LogPage(), QStringLiteral("Waiting for a change: ") + boxText);
        Wait(WaitingForChange, errorText, TNextAttempt::Login, m_options.ChangeRetryMs);
        if (!told)
            m_window.ShowRunError(boxText); // stays until it is answered
        return;
    }
    m_ending = true;
    m_watch.Watch(TPageWatch::TWatched::Nothing); // no watchdog or memory step under the box
    LogWarning(LogPage(), QStringLiteral("Ending after the error box: ") + boxText);
    m_window.ShowRunError(boxText);
    m_window.CloseView();
}

void TPageSupervisor::WaitOrEnd(const QString &boxText, const QString &waitingFor, const QString &errorText,
                                TNextAttempt next)
{
    if (m_options.NoRetry) {
        EndWithError(boxText, errorText);
        return;
    }
    Wait(waitingFor, errorText, next);
    Answer(boxText);
}

void TPageSupervisor::LoadPage()
{
    if (!CanShowPage()) {
        const QString text = QStringLiteral("登录结果中没有页面地址");
        WaitOrEnd(QStringLiteral("登录错误: ") + text, WaitingForServer, text, TNextAttempt::Login);
        return;
    }
    if (!m_window.IsShown())
        m_window.ShowView();
    m_ending = false;
    m_retryTimer.stop();
    m_loadExpected = true;
    m_loadTimer.start(m_options.LoadTimeoutMs);
    m_window.LoadItem(*m_item);
}

void TPageSupervisor::PageLoaded()
{
    ++m_status.Loads; // reloads and the page's own navigations too
    if (!m_loadExpected) {
        emit StatusChanged(m_status);
        return;
    }
    m_loadExpected = false;
    m_loadTimer.stop();
    m_everShown = true;
    m_backoff.Reset();
    m_earlyAttemptAfter.reset();
    m_watch.PageShown();
    SetState(TSupervisorState::Shown);
    Answer(QString());
}

void TPageSupervisor::PageLoadFailed(const QString &text)
{
    if (!m_item || m_status.State == TSupervisorState::Waiting)
        return;
    LogWarning(LogPage(), QStringLiteral("The page could not be loaded (%1)").arg(text));
    WaitOrEnd(QStringLiteral("页面加载错误: ") + text, WaitingForPageServer, text, TNextAttempt::ProbeThenLogin);
}

void TPageSupervisor::Wait(const QString &waitingFor, const QString &errorText, TNextAttempt next, int fixedDelayMs)
{
    m_loadExpected = false;
    m_loadTimer.stop();
    m_next = next;
    const int attempts = m_status.State == TSupervisorState::Waiting ? m_status.Attempts + 1
                         : m_earlyAttemptAfter                       ? *m_earlyAttemptAfter + 1
                                                                     : 1;
    const int delay = fixedDelayMs > 0      ? fixedDelayMs
                      : m_earlyAttemptAfter ? m_backoff.SameDelayMs()
                                            : m_backoff.NextDelayMs();
    m_earlyAttemptAfter.reset();
    const QDateTime now = QDateTime::currentDateTime();
    SetState(TSupervisorState::Waiting, errorText);
    m_status.Attempts = attempts;
    m_status.NextAttempt = now.addMSecs(delay);
    emit StatusChanged(m_status);
    LogInfo(LogPage(), QStringLiteral("Waiting %1 ms before the next attempt (%2 so far): %3")
                           .arg(delay)
                           .arg(attempts)
                           .arg(errorText));
    if (!m_window.IsShown())
        m_window.ShowView();
    m_window.PresentItem(*m_item);
    m_window.ShowStatusPage(
        RenderStatusPage({m_item->Name, waitingFor, errorText, m_status.NextAttempt, attempts}, now));
    m_retryTimer.start(delay);
}

void TPageSupervisor::ShowLoginUnderWay()
{
    if (!m_loggingIn || !m_item || m_ending)
        return;
    if (!m_window.IsShown())
        m_window.ShowView();
    m_window.PresentItem(*m_item);
    m_window.ShowStatusPage(
        RenderStatusPage({m_item->Name, WaitingForServer, {}, {}, 0}, QDateTime::currentDateTime()));
}

void TPageSupervisor::Attempt()
{
    m_retryTimer.stop();
    if (m_loggingIn || m_probing || !m_item)
        return; // what runs now ends in a page or in the next wait
    if (m_next == TNextAttempt::ProbeThenLogin && !m_item->Session().PageServer.isEmpty())
        ProbeServer();
    else
        Login();
}

void TPageSupervisor::ProbeServer()
{
    m_probing = true;
    const int generation = ++m_probeGeneration;
    // A cheap request of the page's server through the connection cache; its result code comes back as the
    // copy's ErrorCode.
    const auto askServer = [](TpcItem &item, TQuvHttpCache &http, const TServiceHosts &) {
        TpcSession session = item.Session();
        QStringList reply;
        session.ErrorCode = http.Get(session.PageServer + QStringLiteral("/"), reply);
        item.SetSession(session);
        return session.ErrorCode > 0 && ClassifyResultCode(session.ErrorCode) == TFailureKind::Permanent;
    };
    m_logins.Start(
        *m_item, this,
        [this, generation](bool answered, const TpcItem &probed) {
            if (generation != m_probeGeneration)
                return;
            m_probing = false;
            if (answered) {
                Login(); // the server answers again; its sessions may have gone with its restart
                return;
            }
            const QString text = ExplainExchangeResult(probed.ErrorCode());
            Wait(WaitingForPageServer, text, TNextAttempt::ProbeThenLogin);
            Answer(QStringLiteral("页面加载错误: ") + text);
        },
        askServer);
}

void TPageSupervisor::Reload()
{
    if (!m_item)
        return;
    if (m_status.State == TSupervisorState::Waiting) {
        Attempt();
        return;
    }
    if (!CanShowPage() || m_window.CurrentAddress().contains(ExpiredSessionMarker)) {
        Relogin();
        return;
    }
    m_window.ReloadPage();
}

void TPageSupervisor::Relogin(TShowDone done)
{
    if (!m_item) {
        if (done)
            done(QStringLiteral("no item is shown yet"));
        return;
    }
    // A login already under way stands for this one.
    if (done)
        m_awaited.push_back(std::move(done));
    if (m_loggingIn)
        return;
    m_retryTimer.stop();
    if (m_status.State == TSupervisorState::Waiting)
        m_earlyAttemptAfter = m_status.Attempts;
    SetState(TSupervisorState::Recovering, QStringLiteral("重新登录"));
    Login();
}

void TPageSupervisor::SessionExpired()
{
    if (!m_item || m_loggingIn)
        return;
    LogInfo(LogPage(), QStringLiteral("The session expired; logging in again"));
    Relogin();
}

void TPageSupervisor::RendererEnded(const QString &reason, int exitCode)
{
    if (m_ending)
        return;
    const qint64 wait =
        m_lastRecovery.isValid() ? std::max<qint64>(0, m_options.RecoveryGapMs - m_lastRecovery.elapsed()) : 0;
    LogWarning(LogPage(), QStringLiteral("The page's render process %1 (exit code %2); reloading the page in %3 ms")
                              .arg(reason)
                              .arg(exitCode)
                              .arg(wait));
    if (!m_recoveryTimer.isActive())
        m_recoveryTimer.start(int(wait));
}

void TPageSupervisor::RecoverAfterCrash()
{
    m_lastRecovery.start();
    if (!m_item)
        return;
    // A page reloaded in a new render process loses the bridge script (the engine does not inject it again), so
    // the page could no longer be fitted: a new view gets a page that has it.
    m_window.RecreateView();
    if (m_status.State == TSupervisorState::Waiting)
        Attempt(); // the status page went with the process: try now rather than show nothing
    else
        Recover(QStringLiteral("页面进程已结束"));
}

void TPageSupervisor::Recover(const QString &reason)
{
    ++m_status.Recoveries;
    SetState(TSupervisorState::Recovering, reason);
    if (CanShowPage())
        LoadPage();
    else
        Login(); // the login loads the page when it succeeds
}

void TPageSupervisor::Heartbeat()
{
    m_watch.Heartbeat();
}

void TPageSupervisor::PageDialogChanged(bool open)
{
    m_watch.PageDialogChanged(open);
}

void TPageSupervisor::NetworkChanged()
{
    if (!m_item || !m_window.IsShown())
        return;
    if (m_status.State == TSupervisorState::Waiting) {
        LogInfo(LogPage(), QStringLiteral("The addresses changed; trying again at once"));
        m_backoff.Reset();
        Attempt();
    } else if (m_status.State == TSupervisorState::Shown) {
        m_window.ReloadPage();
    }
}
