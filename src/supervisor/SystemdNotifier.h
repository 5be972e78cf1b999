#pragma once

#include <QtGlobal>

// The service manager's notifications through libsystemd: READY=1 once, and watchdog feeds when systemd started
// the program with WatchdogSec= (WATCHDOG_USEC in the environment). Without it nothing is sent.
class TSystemdNotifier {
  public:
    // Reads the environment once.
    TSystemdNotifier();

    // Sends READY=1 the first time; later calls do nothing.
    void Ready();
    // Feeds the watchdog (WATCHDOG=1) when systemd asked for one.
    void Feed();
    // True when systemd expects watchdog feeds.
    bool WatchdogEnabled() const { return m_watchdogUsec > 0; }
    // How often to feed: half the watchdog time, in milliseconds; 0 when there is no watchdog.
    int FeedIntervalMs() const;

  private:
    quint64 m_watchdogUsec = 0;
    bool m_readySent = false;
};
