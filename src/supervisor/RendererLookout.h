#pragma once

#include "CpuAlarm.h"
#include "RendererWatch.h"

#include <QObject>

#include <atomic>
#include <functional>
#include <mutex>
#include <thread>

// Looks at the page's render process from a thread of its own, and tells the supervisor only of what needs it: a
// page that must be asked for a heartbeat, a memory figure over the limit. A page can hang in a script or grow only
// while its process uses CPU, so with a CPU budget the lookout sleeps until the render process has used that much,
// and looks every LookMs only while it works or leaves a question unanswered; a sleeping page is looked at and
// asked every QuietLookMs, which catches a deadlock. On a machine that charges every wake-up of a large process,
// an idle panel's looks would otherwise cost more than the panel itself.
class TRendererLookout : public QObject {
    Q_OBJECT
  public:
    struct TSettings {
        int LookMs = 15000;                           // time between two looks while the page works
        int QuietLookMs = TRendererWatch::QuietAskMs; // time between two looks at a sleeping page
        int CpuBudgetMs = 0;                          // render CPU that wakes the lookout; 0: look every LookMs
        bool WatchesPage = false;                     // looks at the render thread and asks for heartbeats
        int MemoryCheckMs = 0;                        // how often the memory is read; 0 never
        qint64 MemoryLimitKiB = 0;                    // figures up to this are not reported
        TRendererWatch::TReader ReadThread;           // the render process's main thread
        std::function<qint64(qint64 pid)> ReadPssKiB; // a process's PSS, or any figure up to the limit
    };

    explicit TRendererLookout(TSettings settings);
    ~TRendererLookout() override;

    // Starts the looks; without page or memory to watch, nothing runs.
    void Start();
    // The render process to look at.
    void SetRendererPid(qint64 pid);
    // The page answered a heartbeat.
    void Answered();
    // SteadyMs of the last answer, or of the last look that counted as one; now while the render process sleeps
    // within its CPU budget with no question pending.
    qint64 LastAnswerMs() const { return m_quiet ? SteadyMs() : m_lastAnswerMs.load(); }
    // Reports every memory figure, not only those over the limit: after a reload for memory, the supervisor
    // needs to hear that the page came back under it.
    void ReportEveryMemoryFigure(bool every);

  signals:
    // The page must be asked for a heartbeat now (emitted on the lookout's thread).
    void AskNeeded();
    // The render process pid uses pssKiB (emitted on the lookout's thread).
    void MemoryRead(qint64 pid, qint64 pssKiB);

  private:
    void Run(std::stop_token stop);
    qint64 Pid();
    bool QuestionPending();
    void SetQuiet(bool quiet);
    // SteadyMs at which the next look is due after one at lastLookMs.
    qint64 NextLookMs(qint64 lastLookMs, bool closely);
    // Looks at the page and, when a minute has passed, reads the memory.
    void Look(qint64 pid, qint64 &lastMemoryMs);

    const TSettings m_settings;
    std::mutex m_mutex; // guards m_watch and m_pid
    TRendererWatch m_watch;
    qint64 m_pid = 0;
    TCpuAlarm m_alarm;
    std::atomic<qint64> m_lastAnswerMs;
    std::atomic<bool> m_quiet{false}; // the render process sleeps within its budget, no question pending
    std::atomic<bool> m_reportEveryFigure{false};
    std::jthread m_thread; // last: it stops and joins before the members it uses go
};
