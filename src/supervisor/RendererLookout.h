#pragma once

#include "RendererWatch.h"

#include <QObject>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

// Milliseconds of the monotonic clock, comparable across threads.
qint64 SteadyMs();

// Looks at the page's render process from a thread of its own. Every wake-up of the browser's event loop costs an
// idle panel about a millisecond of CPU, a look from a bare thread a tenth of that, so the supervisor hears only
// of what needs it: a page that must be asked for a heartbeat, a memory figure over the limit.
class TRendererLookout : public QObject {
    Q_OBJECT
  public:
    struct TSettings {
        int LookMs = 15000;             // time between two looks
        bool WatchesPage = false;       // looks at the render thread and asks for heartbeats
        int MemoryCheckMs = 0;          // how often the memory is read; 0 never
        qint64 MemoryLimitKiB = 0;      // figures up to this are not reported
        TRendererWatch::TReader ReadThread;               // the render process's main thread
        std::function<qint64(qint64 pid)> ReadPssKiB;     // a process's PSS, or any figure up to the limit
    };

    explicit TRendererLookout(TSettings settings);
    ~TRendererLookout() override;

    // Starts the looks; without page or memory to watch, nothing runs.
    void Start();
    // The render process to look at.
    void SetRendererPid(qint64 pid);
    // The page answered a heartbeat.
    void Answered();
    // SteadyMs of the last answer, or of the last look that counted as one.
    qint64 LastAnswerMs() const { return m_lastAnswerMs; }
    // Reports every memory figure, not only those over the limit: after a reload for memory, the supervisor
    // needs to hear that the page came back under it.
    void ReportEveryMemoryFigure(bool every) { m_reportEveryFigure = every; }

  signals:
    // The page must be asked for a heartbeat now (emitted on the lookout's thread).
    void AskNeeded();
    // The render process pid uses pssKiB (emitted on the lookout's thread).
    void MemoryRead(qint64 pid, qint64 pssKiB);

  private:
    void Run(std::stop_token stop);

    const TSettings m_settings;
    std::mutex m_mutex; // guards m_watch and m_pid
    std::condition_variable_any m_wake;
    TRendererWatch m_watch;
    qint64 m_pid = 0;
    std::atomic<qint64> m_lastAnswerMs;
    std::atomic<bool> m_reportEveryFigure{false};
    std::jthread m_thread; // last: it stops and joins before the members it uses go
};
