#include "RendererLookout.h"

#include <chrono>

TRendererLookout::TRendererLookout(TSettings settings)
    : m_settings(std::move(settings)), m_watch(m_settings.ReadThread), m_lastAnswerMs(SteadyMs())
{
}

TRendererLookout::~TRendererLookout() = default;

void TRendererLookout::Start()
{
    if ((m_settings.WatchesPage || m_settings.MemoryCheckMs > 0) && !m_thread.joinable())
        m_thread = std::jthread([this](std::stop_token stop) { Run(std::move(stop)); });
}

void TRendererLookout::SetRendererPid(qint64 pid)
{
    {
        const std::lock_guard lock(m_mutex);
        if (pid == m_pid)
            return;
        m_pid = pid;
    }
    m_alarm.Poke(); // the alarm counts the old process's CPU
}

void TRendererLookout::Answered()
{
    const std::lock_guard lock(m_mutex);
    m_watch.Answered();
    m_lastAnswerMs = SteadyMs();
}

void TRendererLookout::ReportEveryMemoryFigure(bool every)
{
    if (m_reportEveryFigure.exchange(every) != every)
        m_alarm.Poke(); // the next reading is due in a minute, whatever the page does
}

qint64 TRendererLookout::Pid()
{
    const std::lock_guard lock(m_mutex);
    return m_pid;
}

qint64 TRendererLookout::NextLookMs(qint64 lastLookMs, bool closely)
{
    const bool closer = closely || m_reportEveryFigure || QuestionPending();
    return lastLookMs + (closer ? m_settings.LookMs : m_settings.QuietLookMs);
}

void TRendererLookout::Run(std::stop_token stop)
{
    using namespace std::chrono;
    m_alarm.Own();
    const std::stop_callback wakeOnStop(stop, [this] { m_alarm.Poke(); });
    const milliseconds budget(m_settings.CpuBudgetMs);
    qint64 armedPid = -1;
    bool armed = false;  // the alarm counts the render process's CPU
    bool worked = false; // it went off since the last look
    qint64 lastLookMs = SteadyMs();
    qint64 lastMemoryMs = lastLookMs;
    while (!stop.stop_requested()) {
        if (const qint64 pid = Pid(); pid != armedPid) {
            armedPid = pid;
            armed = budget.count() > 0 && m_alarm.Arm(pid, budget);
            worked = true; // a new process gets a look after LookMs, which asks it once
            lastLookMs = SteadyMs();
        }
        SetQuiet(armed && !worked && !QuestionPending());
        if (stop.stop_requested() || Pid() != armedPid)
            continue; // a poke that came while arming was drained with the alarm's old expiries
        const qint64 dueMs = NextLookMs(lastLookMs, !armed || worked);
        const auto wake = m_alarm.Wait(milliseconds(dueMs - SteadyMs()));
        if (wake == TCpuAlarm::TWake::Alarm) {
            worked = true;
            continue;
        }
        if (SteadyMs() < dueMs)
            continue; // poked: the process or the memory reporting changed
        lastLookMs = SteadyMs();
        Look(armedPid, lastMemoryMs);
        if (budget.count() > 0)
            armed = m_alarm.Arm(armedPid, budget); // the budget counts from this look
        worked = false;
    }
    SetQuiet(false);
    m_alarm.Release();
}

bool TRendererLookout::QuestionPending()
{
    const std::lock_guard lock(m_mutex);
    return m_watch.QuestionPending();
}

void TRendererLookout::SetQuiet(bool quiet)
{
    // A quiet page counted as answering until now; the time without an answer starts here.
    if (m_quiet.exchange(quiet) && !quiet)
        m_lastAnswerMs = SteadyMs();
}

void TRendererLookout::Look(qint64 pid, qint64 &lastMemoryMs)
{
    bool ask = false;
    if (m_settings.WatchesPage) {
        const std::lock_guard lock(m_mutex);
        ask = m_watch.NeedsAsking(pid);
        if (!ask)
            m_lastAnswerMs = SteadyMs(); // asleep with nothing to do counts as answering
    }
    if (ask)
        emit AskNeeded();
    // A look that comes a little early still counts, or a minute's reading would slip to the next look.
    if (m_settings.MemoryCheckMs > 0 && SteadyMs() - lastMemoryMs + m_settings.LookMs / 2 >= m_settings.MemoryCheckMs) {
        lastMemoryMs = SteadyMs();
        const qint64 pssKiB = m_settings.ReadPssKiB(pid);
        if (pssKiB >= 0 && (pssKiB > m_settings.MemoryLimitKiB || m_reportEveryFigure))
            emit MemoryRead(pid, pssKiB);
    }
}
