/*
 * Checks, with a NotifySocket in systemd's place, which messages a notifier sends and when it
 * takes the watchdog variables as meant for this process.
 */
#include "supervisor/SystemdNotifier.h"
#include "NotifySocket.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <unistd.h>

namespace {

TEST(SystemdNotifier, SendsReadyOnceAndFeedsTheWatchdogSystemdAskedFor)
{
    NotifySocket systemd;
    ASSERT_TRUE(systemd.bound);
    setenv("WATCHDOG_USEC", "4000000", 1);
    setenv("WATCHDOG_PID", std::to_string(getpid()).c_str(), 1);
    TSystemdNotifier notifier;
    EXPECT_TRUE(notifier.WatchdogEnabled());
    // The limit of 4000000 microseconds is 4000 ms, and the interval expected is half of it.
    EXPECT_EQ(notifier.FeedIntervalMs(), 2000);
    notifier.Ready();
    notifier.Ready();
    notifier.Feed();
    // Ready ran twice, yet WATCHDOG=1 must come straight after a single READY=1.
    EXPECT_EQ(systemd.Next(), "READY=1");
    EXPECT_EQ(systemd.Next(), "WATCHDOG=1");
    EXPECT_EQ(systemd.Next(), "");
}

TEST(SystemdNotifier, FeedsNothingWithoutAWatchdog)
{
    NotifySocket systemd;
    TSystemdNotifier notifier;
    EXPECT_FALSE(notifier.WatchdogEnabled());
    EXPECT_EQ(notifier.FeedIntervalMs(), 0);
    notifier.Feed();
    EXPECT_EQ(systemd.Next(), "");
}

TEST(SystemdNotifier, AWatchdogForAnotherProcessIsNotOurs)
{
    NotifySocket systemd;
    setenv("WATCHDOG_USEC", "4000000", 1);
    // A pid one above ours names another process, so the same limit must leave the watchdog off.
    setenv("WATCHDOG_PID", std::to_string(getpid() + 1).c_str(), 1);
    TSystemdNotifier notifier;
    EXPECT_FALSE(notifier.WatchdogEnabled());
}

} // namespace
