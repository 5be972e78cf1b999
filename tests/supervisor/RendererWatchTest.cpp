/*
 * Checks how a render process's main thread is judged idle or in need of a heartbeat question,
 * from the raw stat text up to the thread that does the looking. ParseThreadStat and
 * ReadMainThreadSample yield a state and a CPU time; TRendererWatch compares successive samples
 * and decides whether to ask. Its tests inject the sample and the clock, so no time really passes
 * in them. The TRendererLookout test uses real 20 ms looks and reads the outcome from signals.
 */
#include "supervisor/RendererWatch.h"
#include "WaitFor.h"
#include "supervisor/RendererLookout.h"

#include <QThread>

#include <gtest/gtest.h>

#include <atomic>

#include <unistd.h>

namespace {

TEST(ThreadStat, ParsesStateAndCpuAfterTheLastParenthesis)
{
    // The kernel counts CPU time in clock ticks, so the text is built from this machine's tick
    // rate: 3 s of user time and 1 s of system time must give 4000 ms whatever the rate.
    const long hz = sysconf(_SC_CLK_TCK);
    const QByteArray typical = "812 (QtWebEngineProc) S 700 1 1 0 -1 4194560 9000 0 0 0 " + QByteArray::number(3 * hz) +
                               " " + QByteArray::number(hz) + " 0 0 20 0 18 0";
    const std::optional<TThreadSample> sample = ParseThreadStat(typical.toStdString());
    ASSERT_TRUE(sample);
    EXPECT_EQ(sample->State, 'S');
    EXPECT_EQ(sample->CpuMs, 4000);

    // The process name may itself hold spaces and parentheses; splitting at the first ')' would
    // take 'b' for the state.
    const std::optional<TThreadSample> odd = ParseThreadStat("9 (a) b) (c) R 1 1 1 0 -1 0 0 0 0 0 5 5 0 0");
    ASSERT_TRUE(odd);
    EXPECT_EQ(odd->State, 'R');

    EXPECT_FALSE(ParseThreadStat(""));
    // Cut off before the CPU fields; the next text has them, but the user time is not a number.
    // Both must give nothing rather than a sample with zero CPU.
    EXPECT_FALSE(ParseThreadStat("9 (short) S 1 2 3"));
    EXPECT_FALSE(ParseThreadStat("9 (x) S 1 1 1 0 -1 0 0 0 0 0 many 5 0 0"));
}

TEST(ThreadStat, ReadsThisProcessesMainThread)
{
    const std::optional<TThreadSample> sample = ReadMainThreadSample(getpid());
    ASSERT_TRUE(sample);
    EXPECT_EQ(sample->State, 'R'); // it is reading, so it runs
    EXPECT_FALSE(ReadMainThreadSample(0));
    EXPECT_FALSE(ReadMainThreadSample(999999999));
}

// Each row is a look after a first one that saw the thread asleep at 1000 ms of CPU and was answered.
struct WatchCase {
    const char *name;
    std::optional<TThreadSample> next;
    // The first look was at process 7, so another pid has no earlier sample to be compared with.
    qint64 pid;
    bool answered;
    bool asks;
};

class RendererWatchCases : public ::testing::TestWithParam<WatchCase> {};

TEST_P(RendererWatchCases, AsksOnlyWhenTheThreadGivesCause)
{
    std::optional<TThreadSample> sample = TThreadSample{'S', 1000};
    qint64 nowMs = 5000;
    // Both lambdas capture by reference, so the changes to sample and nowMs below reach the watch
    // at its next look.
    TRendererWatch watch([&](qint64) { return sample; }, TRendererWatch::QuietAskMs, [&] { return nowMs; });
    ASSERT_TRUE(watch.NeedsAsking(7)); // nothing to compare with yet
    if (GetParam().answered)
        watch.Answered();
    nowMs += 100;
    sample = GetParam().next;
    EXPECT_EQ(watch.NeedsAsking(GetParam().pid), GetParam().asks);
}

// The first row is the quiet case and the later ones vary it. In the 100 ms between looks, 5 ms of
// CPU still counts as idle while 90 ms is cause to ask.
INSTANTIATE_TEST_SUITE_P(
    Looks, RendererWatchCases,
    ::testing::Values(WatchCase{"AsleepAndIdle", TThreadSample{'S', 1000}, 7, true, false},
                      WatchCase{"AsleepAfterALittleWork", TThreadSample{'S', 1005}, 7, true, false},
                      WatchCase{"BusyAtTheLook", TThreadSample{'R', 1000}, 7, true, true},
                      WatchCase{"UsedCpuSinceTheLastLook", TThreadSample{'S', 1090}, 7, true, true},
                      WatchCase{"Stopped", TThreadSample{'T', 1000}, 7, true, true},
                      WatchCase{"InUninterruptibleWait", TThreadSample{'D', 1000}, 7, true, true},
                      WatchCase{"Unreadable", std::nullopt, 7, true, true},
                      WatchCase{"AnotherRenderProcess", TThreadSample{'S', 1000}, 8, true, true},
                      WatchCase{"AsleepWithTheQuestionUnanswered", TThreadSample{'S', 1000}, 7, false, true}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(RendererWatch, AQuietThreadIsStillAskedEverySoOften)
{
    qint64 nowMs = 5000;
    TRendererWatch watch([](qint64) { return TThreadSample{'S', 1000}; }, 200, [&] { return nowMs; });
    ASSERT_TRUE(watch.NeedsAsking(7));
    watch.Answered();
    nowMs += 50;
    EXPECT_FALSE(watch.NeedsAsking(7));
    // 150 ms after the question, still inside the 200 ms. The next look comes at 250 ms and asks,
    // although only 100 ms after this one: a look that asks nothing does not restart the quiet
    // time.
    nowMs += 100;
    EXPECT_FALSE(watch.NeedsAsking(7));
    nowMs += 100;
    EXPECT_TRUE(watch.NeedsAsking(7));
}

// The lookout's quiet look is timed from just before the ask it counts from, so it comes a hair early.
TEST(RendererWatch, TheLookThatEndsTheQuietTimeAsksEvenAHairEarly)
{
    qint64 nowMs = 5000;
    TRendererWatch watch([](qint64) { return TThreadSample{'S', 1000}; }, 1000, [&] { return nowMs; });
    ASSERT_TRUE(watch.NeedsAsking(7));
    watch.Answered();
    // 985 ms of the 1000 is too early, 995 ms is close enough: the tolerance is at least 5 ms but
    // under 15.
    nowMs += 985;
    EXPECT_FALSE(watch.NeedsAsking(7));
    nowMs += 10;
    EXPECT_TRUE(watch.NeedsAsking(7));
}

// The lookout tells the supervisor's thread only what needs it: an idle page under the memory limit wakes it
// once, for the first look, and never again.
TEST(RendererLookout, AnIdlePageUnderTheLimitReportsNothingAfterTheFirstLook)
{
    std::atomic<qint64> pssKiB = 100 * 1024;
    TRendererLookout::TSettings settings;
    settings.LookMs = 20;
    settings.WatchesPage = true;
    settings.MemoryCheckMs = 20;
    settings.MemoryLimitKiB = 512 * 1024;
    settings.ReadThread = [](qint64 pid) { return pid == 7 ? std::optional(TThreadSample{'S', 1000}) : std::nullopt; };
    settings.ReadPssKiB = [&](qint64 pid) { return pid == 7 ? pssKiB.load() : -1; };
    TRendererLookout lookout(settings);
    // The lambdas below are connected without a receiver object, so they run on whichever thread
    // emits the signal; hence the atomics.
    std::atomic<int> asks = 0;
    std::atomic<qint64> lastFigure = 0;
    QObject::connect(&lookout, &TRendererLookout::AskNeeded, [&] { ++asks; });
    QObject::connect(&lookout, &TRendererLookout::MemoryRead, [&](qint64, qint64 kiB) { lastFigure = kiB; });
    lookout.SetRendererPid(7);
    lookout.Start();
    ASSERT_TRUE(WaitFor([&] { return asks == 1; }));
    lookout.Answered();
    const qint64 answered = lookout.LastAnswerMs();
    // Room for about ten looks of 20 ms each.
    QThread::msleep(200);
    EXPECT_EQ(asks, 1);
    EXPECT_EQ(lastFigure, 0);
    EXPECT_GT(lookout.LastAnswerMs(), answered) << "the idle looks count as answers";

    lookout.ReportEveryMemoryFigure(true);
    EXPECT_TRUE(WaitFor([&] { return lastFigure == 100 * 1024; }));
    lookout.ReportEveryMemoryFigure(false);
    // 600 MiB is over the 512 MiB limit, so the figure is reported even with the reporting of
    // every figure switched off again.
    pssKiB = 600 * 1024;
    EXPECT_TRUE(WaitFor([&] { return lastFigure == 600 * 1024; }));

    lookout.SetRendererPid(8); // a process it cannot read is asked about
    // At least two, not exactly: nobody answers here, so further looks may ask again before the
    // count is read.
    EXPECT_TRUE(WaitFor([&] { return asks >= 2; }));
}

} // namespace
