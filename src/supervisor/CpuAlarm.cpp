/*
 * Lets one thread sleep until another process has used a set amount of CPU time. Own comes first,
 * as it blocks the signal and records the thread that Arm and Poke direct it to. Timer expiries
 * and pokes arrive as the same signal, and Wait takes it from the queue and tells them apart by
 * its origin.
 */
#include "CpuAlarm.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>

#include <sys/syscall.h>
#include <unistd.h>

namespace {

int AlarmSignal()
{
    return SIGRTMIN + 4;
}

sigset_t AlarmSet()
{
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, AlarmSignal());
    return set;
}

timespec Timespec(std::chrono::milliseconds ms)
{
    using namespace std::chrono;
    // Splits into whole seconds and the rest: 1500 ms gives 1 s and 500000000 ns.
    const auto s = duration_cast<seconds>(ms);
    return timespec{time_t(s.count()), long(duration_cast<nanoseconds>(ms - s).count())};
}

} // namespace

TCpuAlarm::~TCpuAlarm()
{
    Disarm();
}

void TCpuAlarm::Own()
{
    const sigset_t set = AlarmSet();
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    m_thread = pid_t(::syscall(SYS_gettid));
}

void TCpuAlarm::Release()
{
    Disarm();
    m_thread = 0;
}

bool TCpuAlarm::Arm(qint64 pid, std::chrono::milliseconds cpu)
{
    Disarm();
    clockid_t clock{};
    if (pid <= 0 || clock_getcpuclockid(pid_t(pid), &clock) != 0)
        return false;
    sigevent event{};
    event.sigev_notify = SIGEV_THREAD_ID;
    event.sigev_signo = AlarmSignal();
    // Own must have run before, since it supplies this thread id.
    event._sigev_un._tid = m_thread.load();
    if (timer_create(clock, &event, &m_timer) != 0)
        return false;
    m_hasTimer = true;
    // An expiry of the previous timer may still be queued; it must not count for this one.
    DrainPending();
    // At least 1 ms, because a first expiry of zero would switch the timer off instead of firing
    // at once. The empty interval makes it fire once only.
    const itimerspec once{timespec{}, Timespec(std::max(cpu, std::chrono::milliseconds(1)))};
    if (timer_settime(m_timer, 0, &once, nullptr) != 0) {
        Disarm();
        return false;
    }
    return true;
}

void TCpuAlarm::Disarm()
{
    // m_timer holds a usable id only while m_hasTimer is set, so Disarm may be called repeatedly.
    if (m_hasTimer)
        timer_delete(m_timer);
    m_hasTimer = false;
}

TCpuAlarm::TWake TCpuAlarm::Wait(std::optional<std::chrono::milliseconds> timeout)
{
    const sigset_t set = AlarmSet();
    siginfo_t info{};
    // A negative timeout counts as 0, which checks for a queued signal without sleeping.
    const timespec limit = timeout ? Timespec(std::max(*timeout, std::chrono::milliseconds(0))) : timespec{};
    const int signal = timeout ? sigtimedwait(&set, &info, &limit) : sigwaitinfo(&set, &info);
    // The kernel marks a timer's signal with SI_TIMER; one sent by Poke carries another code.
    if (signal == AlarmSignal())
        return info.si_code == SI_TIMER ? TWake::Alarm : TWake::Poke;
    // EINTR: another signal's handler ran on this thread; the caller looks at its state and waits again.
    return errno == EAGAIN ? TWake::Timeout : TWake::Poke;
}

void TCpuAlarm::Poke() const
{
    // Reads the atomic once, so the id tested is also the id signalled.
    if (const pid_t thread = m_thread; thread != 0)
        ::syscall(SYS_tgkill, ::getpid(), thread, AlarmSignal());
}

void TCpuAlarm::DrainPending() const
{
    const sigset_t set = AlarmSet();
    siginfo_t info{};
    // A zero limit makes each call return at once, so the loop ends when the queue is empty.
    const timespec now{};
    while (sigtimedwait(&set, &info, &now) == AlarmSignal()) {
    }
}
