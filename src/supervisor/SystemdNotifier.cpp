/*
 * Tells systemd of readiness and feeds its watchdog, whose time is read once at construction.
 */
#include "SystemdNotifier.h"

#include "common/DebugPrint.h"

#include <systemd/sd-daemon.h>

#include <algorithm>

TSystemdNotifier::TSystemdNotifier()
{
    uint64_t usec = 0;
    if (sd_watchdog_enabled(0, &usec) > 0)
        m_watchdogUsec = usec;
}

void TSystemdNotifier::Ready()
{
    // Set before sending, so a failed READY=1 is logged but not repeated.
    if (std::exchange(m_readySent, true))
        return;
    const int sent = sd_notify(0, "READY=1");
    if (sent < 0)
        LogWarning(LogGeneral(), QStringLiteral("sd_notify READY=1 failed: %1").arg(-sent));
}

void TSystemdNotifier::Feed()
{
    if (WatchdogEnabled())
        sd_notify(0, "WATCHDOG=1");
}

int TSystemdNotifier::FeedIntervalMs() const
{
    // 30,000,000 µs give 15000 ms; the lower bound keeps a tiny time from giving 0, which means no
    // watchdog.
    return WatchdogEnabled() ? int(std::clamp<quint64>(m_watchdogUsec / 2000, 1, 3600 * 1000)) : 0;
}
