#pragma once

#include <QtGlobal>

#include <atomic>
#include <chrono>
#include <ctime>
#include <optional>

#include <sys/types.h>

// Wakes one thread once another process has used a given amount of CPU time: a POSIX timer on that process's CPU
// clock, whose expiry is a signal directed at the waiting thread. While the process sleeps, nothing wakes at all.
// The signal is blocked on that thread and sent to it alone, so no handler of the program's ever sees it.
class TCpuAlarm {
  public:
    enum class TWake { Alarm, Poke, Timeout };

    TCpuAlarm() = default;
    ~TCpuAlarm();
    TCpuAlarm(const TCpuAlarm &) = delete;
    TCpuAlarm &operator=(const TCpuAlarm &) = delete;

    // Makes the calling thread the one that arms, waits and is poked (blocks the signal on it); Release before
    // that thread ends.
    void Own();
    void Release();
    // Starts counting pid's CPU time from now; false when that process's clock cannot be used (it ended, or the
    // kernel refuses), and the alarm stays off.
    bool Arm(qint64 pid, std::chrono::milliseconds cpu);
    void Disarm();
    // Waits until the alarm goes off, the thread is poked, or timeout passes (none: no time limit).
    TWake Wait(std::optional<std::chrono::milliseconds> timeout);
    // Wakes the owning thread's Wait from any thread; a poke before the Wait ends the next one at once.
    void Poke() const;

  private:
    void DrainPending() const;

    std::atomic<pid_t> m_thread{0}; // the owner's thread id; 0 while none
    timer_t m_timer{};
    bool m_hasTimer = false;
};
