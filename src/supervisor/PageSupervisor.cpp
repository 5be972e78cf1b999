#include "PageSupervisor.h"

#include "FailureClass.h"
#include "ProcessMemory.h"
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

TRendererLookout::TSettings LookoutSettings(const TSupervisorOptions &options, bool systemdWatchdog)
{
    TRendererLookout::TSettings settings;
    const int watchdogMs = options.WatchdogMs;
    // Heartbeats go out in every state, so that systemd is fed while a status page shows too.
    settings.WatchesPage = watchdogMs > 0 || systemdWatchdog;
    settings.LookMs = watchdogMs > 0 ? std::clamp(watchdogMs / 2, 50, 15000) : 15000;
    if (options.MemoryLimitMB > 0) {
        settings.MemoryCheckMs = options.MemoryCheckMs;
        settings.MemoryLimitKiB = options.MemoryLimitMB * 1024;
        settings.LookMs = std::min(settings.LookMs, options.MemoryCheckMs);
    }
    // The render process wakes the lookout once it has used the CPU that makes its main thread count as busy
    // over a look's time; stand-in readers in tests have no real process to count.
    if (!options.ReadRendererThread && !options.ReadPssKiB)
        settings.CpuBudgetMs = settings.LookMs * TRendererWatch::BusyPercent / 100;
    settings.ReadThread = options.ReadRendererThread ? options.ReadRendererThread : ReadMainThreadSample;
    settings.ReadPssKiB = options.ReadPssKiB ? options.ReadPssKiB : [limitKiB = settings.MemoryLimitKiB](qint64 pid) {
        return ReadProcessPssKiB(pid, limitKiB);
    };
    return settings;
}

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
      m_backoff(m_options.BackoffFirstMs, m_options.BackoffCapMs),
      m_lookout(LookoutSettings(m_options, m_systemd.WatchdogEnabled()))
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

    connect(&m_lookout, &TRendererLookout::AskNeeded, this, &TPageSupervisor::CheckHeartbeat);
    connect(&m_lookout, &TRendererLookout::MemoryRead, this, &TPageSupervisor::CheckMemory);
    m_lookout.Start();
    if (m_systemd.WatchdogEnabled()) {
        m_systemdTimer.setInterval(m_systemd.FeedIntervalMs());
        connect(&m_systemdTimer, &QTimer::timeout, this, &TPageSupervisor::FeedSystemd);
        m_systemdTimer.start();
    }
}

TPageSupervisor::~TPageSupervisor() = default; // the login runner drops results for a supervisor that is gone

void TPageSupervisor::Start(TpcItem &item)
{
    m_item = &item;
    SetState(TSupervisorState::Starting);
    if (item.SessionID().isEmpty())
        Login();
    else
        LoadPage();
}

void TPageSupervisor::SetState(TSupervisorState state, const QString &errorText)
{
    if (state != m_status.State)
        m_status.Since = QDateTime::currentDateTime();
    m_status.State = state;
    m_status.ErrorText = errorText;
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
    m_item->SetSession(loggedIn.Session());
    m_item->GroupInfo = loggedIn.GroupInfo;
    if (ok) {
        // Counted when done: the attempts that an outage fails are retries, not re-logins.
        if (m_everShown)
            ++m_status.Relogins;
        LoadPage();
        return;
    }
    const TpcSession session = m_item->Session();
    const QString boxText = QStringLiteral("登录错误: ") + ExplainLoginError(session);
    if (!m_everShown && ClassifyLoginFailure(session.ErrorCode, session.ErrorText) == TFailureKind::Permanent) {
        EndWithError(boxText);
        return;
    }
    // Once the page was shown, every failed login is waited out, since the panel must come back by itself; only
    // NoRetry ends then.
    WaitOrEnd(boxText, m_everShown ? WaitingForRelogin : WaitingForServer, ExplainLoginError(session),
              TNextAttempt::Login);
}

void TPageSupervisor::EndWithError(const QString &boxText)
{
    m_ending = true; // no watchdog or memory step under the box, until the manager's window loads again
    m_retryTimer.stop();
    m_loadTimer.stop();
    m_loadExpected = false;
    LogWarning(LogPage(), QStringLiteral("Ending after the error box: ") + boxText);
    m_window.ShowRunError(boxText);
    m_window.CloseView();
}

void TPageSupervisor::WaitOrEnd(const QString &boxText, const QString &waitingFor, const QString &errorText,
                                TNextAttempt next)
{
    if (m_options.NoRetry)
        EndWithError(boxText);
    else
        Wait(waitingFor, errorText, next);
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
    m_window.LoadItem(*m_item); // reports back through PageLoadStarted
}

void TPageSupervisor::PageLoadStarted(TpcItem &item)
{
    m_item = &item;
    m_ending = false;
    m_retryTimer.stop();
    m_loadExpected = true;
    m_loadTimer.start(m_options.LoadTimeoutMs);
}

void TPageSupervisor::PageLoaded()
{
    if (!m_loadExpected)
        return; // the page's own navigations
    m_loadExpected = false;
    m_loadTimer.stop();
    ++m_status.Loads;
    m_everShown = true;
    m_backoff.Reset();
    m_earlyAttemptAfter.reset();
    m_lookout.SetRendererPid(m_window.RendererPid());
    SetState(TSupervisorState::Shown);
}

void TPageSupervisor::PageLoadFailed(const QString &text)
{
    if (!m_item || m_status.State == TSupervisorState::Waiting)
        return;
    LogWarning(LogPage(), QStringLiteral("The page could not be loaded (%1)").arg(text));
    WaitOrEnd(QStringLiteral("页面加载错误: ") + text, WaitingForPageServer, text, TNextAttempt::ProbeThenLogin);
}

void TPageSupervisor::Wait(const QString &waitingFor, const QString &errorText, TNextAttempt next)
{
    m_loadExpected = false;
    m_loadTimer.stop();
    m_next = next;
    const int attempts = m_status.State == TSupervisorState::Waiting ? m_status.Attempts + 1
                         : m_earlyAttemptAfter                       ? *m_earlyAttemptAfter + 1
                                                                     : 1;
    const int delay = m_earlyAttemptAfter ? m_backoff.SameDelayMs() : m_backoff.NextDelayMs();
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
    const auto askServer = [](TpcItem &item, TQuvHttpCache &http) {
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
            const int code = probed.ErrorCode();
            Wait(WaitingForPageServer, ExplainExchangeResult(code), TNextAttempt::ProbeThenLogin);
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

void TPageSupervisor::Relogin()
{
    if (!m_item || m_loggingIn)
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
    m_lookout.Answered();
    m_lookout.SetRendererPid(m_window.RendererPid());
    m_hangSteps = 0;
}

void TPageSupervisor::PageDialogChanged(bool open)
{
    m_pageDialogOpen = open;
    // The page's scripts wait for the answer: its silence so far and until now is the person's.
    m_lookout.Answered();
    m_hangSteps = 0;
}

void TPageSupervisor::CheckHeartbeat()
{
    if (m_pageDialogOpen) {
        m_lookout.Answered(); // systemd is fed meanwhile too
        return;
    }
    const qint64 answeredMs = m_lookout.LastAnswerMs();
    if (answeredMs > m_lastHangStepMs)
        m_hangSteps = 0; // answered, or looked idle, since the last step
    const bool pageShown = m_status.State == TSupervisorState::Shown || m_status.State == TSupervisorState::Recovering;
    const qint64 limitMs = qint64(m_options.WatchdogMs);
    if (limitMs > 0 && pageShown && m_item && !m_ending &&
        SteadyMs() - std::max(answeredMs, m_lastHangStepMs) >= limitMs) {
        m_lastHangStepMs = SteadyMs(); // each step gets the whole time to bring an answer
        const int step = m_hangSteps++;
        if (step == 0) {
            // The engine hands a reload to the page's own render process, which is stuck: only a new page gets
            // a new one, so the reload goes to a new view at once rather than after another wait.
            LogWarning(LogPage(),
                       QStringLiteral("The page answered no heartbeat for %1 s; reloading it in a new render process")
                           .arg(m_options.WatchdogMs / 1000.0));
            m_window.RecreateView();
            Recover(QStringLiteral("页面无响应"));
        } else if (step == 1 || !m_options.EndsProgram) {
            LogWarning(LogPage(),
                       QStringLiteral("The page answered no heartbeat for %1 s after the reload in a new render "
                                      "process; re-creating the view once more")
                           .arg(m_options.WatchdogMs / 1000.0));
            m_window.RecreateView();
            Recover(QStringLiteral("页面无响应"));
        } else {
            LogWarning(LogPage(),
                       QStringLiteral("The page answered no heartbeat for %1 s in a new view; ending with exit code %2")
                           .arg(m_options.WatchdogMs / 1000.0)
                           .arg(ExitCodePageHung));
            m_options.EndProgram(ExitCodePageHung);
            return;
        }
    }
    // A look at a process that ended, or a new page's first look, asks too: the next look goes to today's process.
    m_lookout.SetRendererPid(m_window.RendererPid());
    m_window.SendHeartbeat();
}

void TPageSupervisor::CheckMemory(qint64 pid, qint64 pssKiB)
{
    if (m_status.State != TSupervisorState::Shown || !m_item || m_ending || pid != m_window.RendererPid())
        return;
    const qint64 limitKiB = m_options.MemoryLimitMB * 1024;
    if (pssKiB <= limitKiB) {
        SetMemoryReloaded(false);
        return;
    }
    const QString figures = QStringLiteral("The page's render process (pid %1) uses %2 MB PSS, over the limit of %3 MB")
                                .arg(pid)
                                .arg(pssKiB / 1024)
                                .arg(m_options.MemoryLimitMB);
    if (!m_memoryReloaded) {
        LogWarning(LogPage(), figures + QStringLiteral("; reloading the page"));
        SetMemoryReloaded(true);
    } else {
        LogWarning(LogPage(), figures + QStringLiteral(" after a reload; re-creating the view"));
        SetMemoryReloaded(false);
        m_window.RecreateView();
    }
    Recover(QStringLiteral("页面内存过多"));
}

void TPageSupervisor::SetMemoryReloaded(bool reloaded)
{
    m_memoryReloaded = reloaded;
    m_lookout.ReportEveryMemoryFigure(reloaded);
}

void TPageSupervisor::FeedSystemd()
{
    // Only while the page answers: a hung page lets systemd restart the program.
    const qint64 limitMs = qint64(m_options.WatchdogMs);
    if (limitMs == 0 || SteadyMs() - m_lookout.LastAnswerMs() < limitMs)
        m_systemd.Feed();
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
