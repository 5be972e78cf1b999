/*
 * Learns of clock changes from a timer descriptor: arming it with an absolute time and the cancel
 * flag makes the kernel cancel it when the clock is set. That wakes the notifier, and Readable
 * tells it from a plain expiry by the read's error.
 */
#include "ClockChangeWatch.h"

#include <QSocketNotifier>

#include <cerrno>
#include <cstdint>
#include <ctime>

#include <sys/timerfd.h>
#include <unistd.h>

namespace {

// The timer never runs out in practice; it is there to be cancelled.
constexpr time_t ArmedSeconds = 365 * 24 * 60 * 60;

} // namespace

TClockChangeWatch::TClockChangeWatch(QObject *parent) : QObject(parent)
{
    m_fd = timerfd_create(CLOCK_REALTIME, TFD_NONBLOCK | TFD_CLOEXEC);
    if (m_fd < 0)
        return;
    m_notifier = new QSocketNotifier(m_fd, QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &TClockChangeWatch::Readable);
    Arm();
}

TClockChangeWatch::~TClockChangeWatch()
{
    if (m_fd >= 0)
        close(m_fd);
}

void TClockChangeWatch::Arm()
{
    itimerspec spec{};
    clock_gettime(CLOCK_REALTIME, &spec.it_value);
    spec.it_value.tv_sec += ArmedSeconds;
    timerfd_settime(m_fd, TFD_TIMER_ABSTIME | TFD_TIMER_CANCEL_ON_SET, &spec, nullptr);
}

void TClockChangeWatch::Readable()
{
    uint64_t expirations = 0;
    const bool set = read(m_fd, &expirations, sizeof expirations) < 0 && errno == ECANCELED;
    // Armed again in either case, and before the signal, so that a change made while ClockSet is
    // being handled is noticed too.
    Arm();
    if (set)
        emit ClockSet();
}
