#include "RendererLookout.h"

#include <chrono>

qint64 SteadyMs()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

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
    const std::lock_guard lock(m_mutex);
    m_pid = pid;
}

void TRendererLookout::Answered()
{
    const std::lock_guard lock(m_mutex);
    m_watch.Answered();
    m_lastAnswerMs = SteadyMs();
}

void TRendererLookout::Run(std::stop_token stop)
{
    qint64 lastMemoryMs = SteadyMs();
    std::unique_lock lock(m_mutex);
    while (!m_wake.wait_for(lock, stop, std::chrono::milliseconds(m_settings.LookMs), [] { return false; }) &&
           !stop.stop_requested()) {
        const qint64 pid = m_pid;
        bool ask = false;
        if (m_settings.WatchesPage) {
            ask = m_watch.NeedsAsking(pid);
            if (!ask)
                m_lastAnswerMs = SteadyMs(); // asleep with nothing to do counts as answering
        }
        // A look that comes a little early still counts, or a minute's reading would slip to the next look.
        const bool readMemory = m_settings.MemoryCheckMs > 0 &&
                                SteadyMs() - lastMemoryMs + m_settings.LookMs / 2 >= m_settings.MemoryCheckMs;
        lock.unlock();
        if (ask)
            emit AskNeeded();
        if (readMemory) {
            lastMemoryMs = SteadyMs();
            const qint64 pssKiB = m_settings.ReadPssKiB(pid);
            if (pssKiB >= 0 && (pssKiB > m_settings.MemoryLimitKiB || m_reportEveryFigure))
                emit MemoryRead(pid, pssKiB);
        }
        lock.lock();
    }
}
