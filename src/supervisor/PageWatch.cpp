#include "PageWatch.h"

#include "ProcessMemory.h"
#include "SupervisedWindow.h"
#include "common/DebugPrint.h"

#include <algorithm>

namespace {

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

TPageWatch::TPageWatch(TSupervisedWindow &window, const TSupervisorOptions &options, TSystemdNotifier &systemd,
                       QObject *parent)
    : QObject(parent), m_window(window), m_options(options), m_systemd(systemd),
      m_lookout(LookoutSettings(options, systemd.WatchdogEnabled()))
{
    connect(&m_lookout, &TRendererLookout::AskNeeded, this, &TPageWatch::CheckHeartbeat);
    connect(&m_lookout, &TRendererLookout::MemoryRead, this, &TPageWatch::CheckMemory);
    m_lookout.Start();
    if (m_systemd.WatchdogEnabled()) {
        m_systemdTimer.setInterval(m_systemd.FeedIntervalMs());
        connect(&m_systemdTimer, &QTimer::timeout, this, &TPageWatch::FeedSystemd);
        m_systemdTimer.start();
    }
}

void TPageWatch::PageShown()
{
    m_lookout.SetRendererPid(m_window.RendererPid());
}

void TPageWatch::Heartbeat()
{
    m_lookout.Answered();
    m_lookout.SetRendererPid(m_window.RendererPid());
    m_hangSteps = 0;
}

void TPageWatch::PageDialogChanged(bool open)
{
    m_pageDialogOpen = open;
    // The page's scripts wait for the answer: its silence so far and until now is the person's.
    m_lookout.Answered();
    m_hangSteps = 0;
}

void TPageWatch::CheckHeartbeat()
{
    if (m_pageDialogOpen) {
        m_lookout.Answered(); // systemd is fed meanwhile too
        return;
    }
    const qint64 answeredMs = m_lookout.LastAnswerMs();
    if (answeredMs > m_lastHangStepMs)
        m_hangSteps = 0; // answered, or looked idle, since the last step
    const qint64 limitMs = qint64(m_options.WatchdogMs);
    if (limitMs > 0 && m_watched != TWatched::Nothing &&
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
            emit RecoveryNeeded(QStringLiteral("页面无响应"));
        } else if (step == 1 || !m_options.EndsProgram) {
            LogWarning(LogPage(),
                       QStringLiteral("The page answered no heartbeat for %1 s after the reload in a new render "
                                      "process; re-creating the view once more")
                           .arg(m_options.WatchdogMs / 1000.0));
            m_window.RecreateView();
            emit RecoveryNeeded(QStringLiteral("页面无响应"));
        } else {
            LogWarning(LogPage(),
                       QStringLiteral("The page answered no heartbeat for %1 s in a new view; ending with exit code %2")
                           .arg(m_options.WatchdogMs / 1000.0)
                           .arg(ExitCodePageHung));
            emit GaveUp();
            return;
        }
    }
    // A look at a process that ended, or a new page's first look, asks too: the next look goes to today's process.
    m_lookout.SetRendererPid(m_window.RendererPid());
    m_window.SendHeartbeat();
}

void TPageWatch::CheckMemory(qint64 pid, qint64 pssKiB)
{
    if (m_watched != TWatched::SettledPage || pid != m_window.RendererPid())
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
    emit RecoveryNeeded(QStringLiteral("页面内存过多"));
}

void TPageWatch::SetMemoryReloaded(bool reloaded)
{
    m_memoryReloaded = reloaded;
    m_lookout.ReportEveryMemoryFigure(reloaded);
}

void TPageWatch::FeedSystemd()
{
    // Only while the page answers: a hung page lets systemd restart the program.
    const qint64 limitMs = qint64(m_options.WatchdogMs);
    if (limitMs == 0 || SteadyMs() - m_lookout.LastAnswerMs() < limitMs)
        m_systemd.Feed();
}
