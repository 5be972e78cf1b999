#include "items/ConfigFlags.h"
#include "supervisor/Backoff.h"
#include "supervisor/ProcessMemory.h"
#include "supervisor/StatusPage.h"
#include "supervisor/SupervisorOptions.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include <unistd.h>

namespace {

TEST(Backoff, DoublesFromOneSecondUpToAMinute)
{
    TBackoff backoff(1000, 60000, 0.1, [] { return 0.5; }); // 0.5: no jitter
    std::vector<int> delays;
    for (int i = 0; i < 9; ++i)
        delays.push_back(backoff.NextDelayMs());
    EXPECT_EQ(delays, (std::vector<int>{1000, 2000, 4000, 8000, 16000, 32000, 60000, 60000, 60000}));
    backoff.Reset();
    EXPECT_EQ(backoff.NextDelayMs(), 1000);
}

TEST(Backoff, StopsAtItsCapAndRepeatsTheLastStepWithoutAdvancing)
{
    TBackoff backoff(1000, 15000, 0.1, [] { return 0.5; });
    EXPECT_EQ(backoff.SameDelayMs(), 1000); // before any step: the first
    std::vector<int> delays;
    for (int i = 0; i < 6; ++i)
        delays.push_back(backoff.NextDelayMs());
    EXPECT_EQ(delays, (std::vector<int>{1000, 2000, 4000, 8000, 15000, 15000}));
    backoff.Reset();
    EXPECT_EQ(backoff.NextDelayMs(), 1000);
    EXPECT_EQ(backoff.NextDelayMs(), 2000);
    EXPECT_EQ(backoff.SameDelayMs(), 2000);
    EXPECT_EQ(backoff.SameDelayMs(), 2000);
    EXPECT_EQ(backoff.NextDelayMs(), 4000); // repeating did not lengthen the ladder
}

TEST(Backoff, JitterSpreadsEachStepByAtMostATenth)
{
    TBackoff low(1000, 60000, 0.1, [] { return 0.0; });
    TBackoff high(1000, 60000, 0.1, [] { return 0.999999; });
    EXPECT_EQ(low.NextDelayMs(), 900);
    EXPECT_EQ(high.NextDelayMs(), 1100);
    TBackoff real(1000, 60000);
    std::set<int> seen;
    for (int i = 0; i < 20; ++i) {
        real.Reset();
        const int delay = real.NextDelayMs();
        EXPECT_GE(delay, 900);
        EXPECT_LE(delay, 1100);
        seen.insert(delay);
    }
    EXPECT_GT(seen.size(), 1u); // panels that start together do not retry together
}

struct PssCase {
    const char *name;
    const char *text;
    qint64 kib;
};

class SmapsRollup : public ::testing::TestWithParam<PssCase> {};

TEST_P(SmapsRollup, GivesThePssLine)
{
    EXPECT_EQ(ParsePssKiB(GetParam().text), GetParam().kib);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, SmapsRollup,
    ::testing::Values(PssCase{"Typical",
                              "55d0c0a00000-7ffd8e5f2000 ---p 00000000 00:00 0  [rollup]\nRss:              221876 kB\n"
                              "Pss:              130203 kB\nPss_Anon:          90000 kB\n",
                              130203},
                      PssCase{"PssAnonBeforePss", "Pss_Anon: 5 kB\nPss: 7 kB\n", 7},
                      PssCase{"NoPssLine", "Rss: 10 kB\n", -1}, PssCase{"NotANumber", "Pss: lots kB\n", -1},
                      PssCase{"OtherUnit", "Pss: 10 MB\n", -1}, PssCase{"Empty", "", -1}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(ProcessMemory, ReadsThisProcess)
{
    EXPECT_GT(ReadProcessPssKiB(getpid()), 0);
    EXPECT_EQ(ReadProcessPssKiB(0), -1);
    EXPECT_EQ(ReadProcessPssKiB(999999999), -1);
}

// Under a generous bound the resident size stands in for the PSS; under a tight one the real PSS is read.
TEST(ProcessMemory, ResidentSizeStandsInOnlyWithinTheBound)
{
    const qint64 pss = ReadProcessPssKiB(getpid());
    const qint64 within = ReadProcessPssKiB(getpid(), qint64(1) << 40);
    EXPECT_GE(within, pss);
    EXPECT_LE(within, qint64(1) << 40);
    const qint64 tight = ReadProcessPssKiB(getpid(), 1);
    EXPECT_GT(tight, 1);
    EXPECT_LT(tight, within) << "the resident size came back, not the PSS"; // libc alone is shared with others
    // The PSS of the same process a moment later; other processes that start or end meanwhile and share its
    // libraries move it by a megabyte or so.
    EXPECT_LT(std::abs(tight - pss), pss / 2);
}

TEST(StatusPage, ShowsTheItemWhatItWaitsForAndWhenItTriesAgainEscaped)
{
    const QDateTime now(QDate(2026, 12, 14), QTime(20, 0, 0));
    const QString html = RenderStatusPage({QStringLiteral("看板 <一号>"), QStringLiteral("正在连接服务器…"),
                                           QStringLiteral("#12029:WINHTTP_CANNOT_CONNECT & <b>"), now.addSecs(16), 5},
                                          now);
    EXPECT_TRUE(html.contains(StatusPageMarker));
    EXPECT_TRUE(html.contains(QStringLiteral("看板 &lt;一号&gt;")));
    EXPECT_TRUE(html.contains(QStringLiteral("正在连接服务器…")));
    EXPECT_TRUE(html.contains(QStringLiteral("#12029:WINHTTP_CANNOT_CONNECT &amp; &lt;b&gt;")));
    EXPECT_TRUE(html.contains(QStringLiteral("20:00:16")));
    EXPECT_TRUE(html.contains(QStringLiteral("已尝试 5 次")));
    EXPECT_FALSE(html.contains(QStringLiteral(" hidden>")));
    EXPECT_FALSE(html.contains(QStringLiteral("{{")));
    // Everything it shows is in the document itself: nothing is fetched from anywhere.
    EXPECT_FALSE(html.contains(QStringLiteral("src=")));
    EXPECT_FALSE(html.contains(QStringLiteral("href=")));
    EXPECT_FALSE(html.contains(QStringLiteral("url(")));
}

// The plain sentence first, its code for support staff smaller; once the countdown has run out the page says that it
// is retrying instead of showing the earlier error beside it.
TEST(StatusPage, ShowsTheCodeSmallerAfterThePlainSentenceAndHidesTheOldErrorWhileRetrying)
{
    const QDateTime now(QDate(2026, 12, 14), QTime(20, 0, 0));
    const QString html = RenderStatusPage({QStringLiteral("看板"), QStringLiteral("正在连接服务器…"),
                                           QStringLiteral("无法连接<服务器>（#12029）"), now.addSecs(4), 2},
                                          now);
    EXPECT_TRUE(html.contains(QStringLiteral("无法连接&lt;服务器&gt;<span class=\"code\">（#12029）</span>")));
    EXPECT_TRUE(html.contains(QStringLiteral("document.getElementById(\"error\").hidden = true")));
    const QString plain =
        RenderStatusPage({QStringLiteral("看板"), QString(), QStringLiteral("页面加载超时"), now, 1}, now);
    EXPECT_TRUE(plain.contains(QStringLiteral(">页面加载超时</p>")));
}

TEST(SupervisorOptions, ComeFromTheConfigurationKeys)
{
    const TSupervisorOptions defaults = SupervisorOptionsFromConfig(ParseConfigFlags(""));
    EXPECT_FALSE(defaults.NoRetry);
    EXPECT_EQ(defaults.WatchdogMs, 30000);
    EXPECT_EQ(defaults.MemoryLimitMB, DefaultMemoryLimitMB());
    EXPECT_GE(DefaultMemoryLimitMB(), 512);

    const TSupervisorOptions set =
        SupervisorOptionsFromConfig(ParseConfigFlags("NoRetry=1\nWatchdogSeconds=5\nMemoryLimitMB=700\n"));
    EXPECT_TRUE(set.NoRetry);
    EXPECT_EQ(set.WatchdogMs, 5000);
    EXPECT_EQ(set.MemoryLimitMB, 700);

    const TSupervisorOptions off =
        SupervisorOptionsFromConfig(ParseConfigFlags("WatchdogSeconds=0\nMemoryLimitMB=0\n"));
    EXPECT_EQ(off.WatchdogMs, 0);
    EXPECT_EQ(off.MemoryLimitMB, 0);
}

// Seconds beyond a day would overflow the milliseconds into a negative limit, which turns the watchdog off.
TEST(SupervisorOptions, WatchdogSecondsBecomeMillisecondsWithinADay)
{
    const std::pair<const char *, int> cases[] = {
        {"WatchdogSeconds=1\n", 1000},
        {"WatchdogSeconds=-3\n", 0},
        {"WatchdogSeconds=86400\n", 86400000},
        {"WatchdogSeconds=3000000\n", 86400000},
    };
    for (const auto &[config, watchdogMs] : cases)
        EXPECT_EQ(SupervisorOptionsFromConfig(ParseConfigFlags(QByteArray(config))).WatchdogMs, watchdogMs) << config;
}

TEST(SupervisorOptions, RetryMaxSecondsCapsTheWaitBetweenAttempts)
{
    const std::pair<const char *, int> cases[] = {
        {"", 15000},
        {"RetryMaxSeconds=30\n", 30000},
        {"RetryMaxSeconds=1\n", 1000},
        {"RetryMaxSeconds=0\n", 15000}, // no wait at all would hammer the server
        {"RetryMaxSeconds=-5\n", 15000},
        {"RetryMaxSeconds=abc\n", 15000},
        {"RetryMaxSeconds=999999\n", 86400000},
    };
    for (const auto &[config, capMs] : cases)
        EXPECT_EQ(SupervisorOptionsFromConfig(ParseConfigFlags(QByteArray(config))).BackoffCapMs, capMs) << config;
}

} // namespace
