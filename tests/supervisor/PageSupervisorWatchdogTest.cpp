// The supervisor's watchdog and memory guard: a hung or bloated page is reloaded, then re-created, then ended.
#include "PageSupervisorFixture.h"
#include "supervisor/SupervisorOptions.h"

#include <QElapsedTimer>

#include <atomic>
#include <optional>

namespace {

// The stuck render process would take a reload itself: the first step already reloads in a new view.
TEST_F(PageSupervisorTest, AHungPageIsReloadedInANewViewTwiceThenEndsTheProgram)
{
    options.WatchdogMs = WatchdogMs;
    StartShown();
    window.answersHeartbeat = false;
    ASSERT_TRUE(WaitFor([&] { return window.loadedUrls.size() == 2; }, 3000));
    EXPECT_EQ(window.newViews, 1);
    EXPECT_EQ(window.reloads, 0);
    supervisor->PageLoaded();
    ASSERT_TRUE(WaitFor([&] { return window.newViews == 2 && window.loadedUrls.size() == 3; }, 3000));
    supervisor->PageLoaded();
    ASSERT_TRUE(WaitFor([&] { return exitCode == ExitCodePageHung; }, 3000));
    EXPECT_EQ(supervisor->Status().Recoveries, 2u);
}

TEST_F(PageSupervisorTest, AHungPageThatAnswersAfterItsNewViewStartsTheLadderAfresh)
{
    options.WatchdogMs = WatchdogMs;
    StartShown();
    window.answersHeartbeat = false;
    ASSERT_TRUE(WaitFor([&] { return window.newViews == 1; }, 3000));
    supervisor->PageLoaded();
    window.answersHeartbeat = true;
    Pump(WatchdogMs * 3 / 2);
    window.answersHeartbeat = false;
    ASSERT_TRUE(WaitFor([&] { return window.newViews == 2; }, 3000));
    supervisor->PageLoaded();
    window.answersHeartbeat = true;
    Pump(WatchdogMs * 3 / 2);
    EXPECT_EQ(exitCode, -1); // each hang began with the first step again
    EXPECT_EQ(window.newViews, 2);
}

// A page's box waits for a person: its silence is no hang however long, and the watchdog counts afresh from its end.
TEST_F(PageSupervisorTest, APageDialogOpenForThreeWatchdogPeriodsLeavesThePageAlone)
{
    options.WatchdogMs = WatchdogMs;
    StartShown();
    window.answersHeartbeat = false;
    supervisor->PageDialogChanged(true);
    Pump(WatchdogMs * 7 / 2);
    EXPECT_EQ(window.newViews, 0);
    EXPECT_EQ(window.loadedUrls.size(), 1);

    supervisor->PageDialogChanged(false);
    QElapsedTimer sinceClosed;
    sinceClosed.start();
    ASSERT_TRUE(WaitFor([&] { return window.newViews == 1; }, 4000)); // a hang after the box is still caught
    EXPECT_GE(sinceClosed.elapsed(), WatchdogMs - 20);
    EXPECT_EQ(exitCode, -1);
}

TEST_F(PageSupervisorTest, AnsweredHeartbeatsKeepThePageAlone)
{
    options.WatchdogMs = WatchdogMs;
    StartShown();
    Pump(WatchdogMs * 5 / 2);
    EXPECT_EQ(window.loadedUrls.size(), 1);
    EXPECT_EQ(exitCode, -1);
}

// A render process whose main thread sleeps without using CPU is not in an endless script and is left unasked;
// once it spins, the question it leaves unanswered starts the hang steps.
TEST_F(PageSupervisorTest, ASleepingRendererIsNotAskedASpinningOneIsAndRecovers)
{
    std::atomic<char> state{'S'}; // read on the supervisor's ticker thread
    std::atomic<qint64> cpuMs{1000};
    options.WatchdogMs = WatchdogMs;
    options.ReadRendererThread = [&](qint64 pid) {
        return pid == 4242 ? std::optional(TThreadSample{state, cpuMs}) : std::nullopt;
    };
    StartShown();
    Pump(WatchdogMs * 3 / 2); // the first look of the render process has nothing to go by and asks
    ASSERT_GE(window.heartbeatsAsked, 1);
    const int asked = window.heartbeatsAsked;
    window.answersHeartbeat = false;
    Pump(WatchdogMs * 5 / 2);
    EXPECT_EQ(window.heartbeatsAsked, asked) << "a sleeping thread was asked again";
    EXPECT_EQ(window.newViews, 0);

    QElapsedTimer spinning;
    spinning.start();
    state = 'R';
    ASSERT_TRUE(WaitFor(
        [&] {
            cpuMs = 1000 + spinning.elapsed();
            return window.newViews == 1;
        },
        4000));
    EXPECT_GT(window.heartbeatsAsked, asked);
}

TEST_F(PageSupervisorTest, TooMuchMemoryReloadsThenRecreatesTheView)
{
    std::atomic<qint64> pssKiB = 100 * 1024; // read on the supervisor's ticker thread
    options.MemoryLimitMB = 512;
    options.MemoryCheckMs = 50;
    options.ReadPssKiB = [&](qint64 pid) { return pid == 4242 ? pssKiB.load() : -1; };
    StartShown();
    QCoreApplication::processEvents();
    EXPECT_EQ(window.loadedUrls.size(), 1);
    pssKiB = 600 * 1024;
    ASSERT_TRUE(WaitFor([&] { return window.loadedUrls.size() == 2; }));
    EXPECT_EQ(window.newViews, 0);
    supervisor->PageLoaded();
    ASSERT_TRUE(WaitFor([&] { return window.newViews == 1; }));
    supervisor->PageLoaded();
    pssKiB = 200 * 1024;
    Pump(300);
    EXPECT_EQ(window.newViews, 1);
    EXPECT_EQ(window.loadedUrls.size(), 3);
}

} // namespace
