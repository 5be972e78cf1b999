#pragma once

#include <QtGlobal>

#include <functional>
#include <optional>
#include <string_view>

// Milliseconds of the monotonic clock, comparable across threads.
qint64 SteadyMs();

// What the scheduler tells of a thread: its state letter ('R', 'S', 'T' ...) and the CPU time it has used.
struct TThreadSample {
    char State = '?';
    qint64 CpuMs = 0;
};

// A /proc/<pid>/task/<tid>/stat text as a sample; nothing when it does not parse.
std::optional<TThreadSample> ParseThreadStat(std::string_view stat);

// The main thread of a process, where the page's scripts run; nothing when it cannot be read.
std::optional<TThreadSample> ReadMainThreadSample(qint64 pid);

// Decides whether the page must be asked for a heartbeat; used on one thread at a time. Asking wakes threads in two
// processes and costs an idle panel several times its own CPU, so the render process's main thread is looked at first:
// one that sleeps, has used next to no CPU since the last look and has no question pending is not stuck in a script,
// and counts as answering. A busy, stopped or unreadable thread is asked, and so is every thread after QuietAskMs,
// which catches a thread that sleeps in a deadlock: a question it leaves unanswered keeps it asked until it answers.
class TRendererWatch {
  public:
    using TReader = std::function<std::optional<TThreadSample>(qint64 pid)>;
    using TClock = std::function<qint64()>; // milliseconds of a monotonic clock

    static constexpr int QuietAskMs = 10 * 60 * 1000;
    static constexpr int BusyPercent = 10; // of the time between two looks

    explicit TRendererWatch(TReader reader = ReadMainThreadSample, int quietAskMs = QuietAskMs,
                            TClock clock = SteadyMs);

    // True when the page must be asked now; false when the thread's look counts as an answer.
    bool NeedsAsking(qint64 pid);
    // The page answered the last question.
    void Answered();
    // A question went out and has not been answered.
    bool QuestionPending() const { return m_questionPending; }

  private:
    TReader m_reader;
    int m_quietAskMs;
    TClock m_clock;
    qint64 m_pid = 0;
    TThreadSample m_last;
    std::optional<qint64> m_lookMs;  // the clock at the last look at m_pid
    std::optional<qint64> m_askedMs; // the clock at the last question
    bool m_questionPending = false;
};
