/*
 * Checks small shared helpers: bytes to hex text, text to 32-bit integers, a thread object that
 * deletes itself, and the CPU time and wake-ups of a process's threads. The conversions are
 * compared with fixed values. The thread tests wait on futures with time limits, so that a thread
 * that never runs fails the test and does not hang it. The process tests sample their own process
 * before and after a known amount of work and compare the two samples.
 */
#include "common/BytesToHex.h"
#include "common/ProcessTree.h"
#include "common/TextToInt.h"
#include "common/WorkerThread.h"

#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <future>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <thread>

#include <unistd.h>

namespace {

// The byte 0x0A must keep its leading zero and become "0A", and a length of 0 gives an empty
// string whatever the pointer refers to.
TEST(BytesToHex, WritesTwoUppercaseDigitsPerByteHighNibbleFirst)
{
    const unsigned char bytes[] = {0x0A, 0xFF};
    EXPECT_EQ(BytesToHex(bytes, 2), QStringLiteral("0AFF"));
    const unsigned char more[] = {0x00, 0x10, 0x9c};
    EXPECT_EQ(BytesToHex(more, 3), QStringLiteral("00109C"));
    EXPECT_EQ(BytesToHex(bytes, 0), QString());
}

struct TextToIntCase {
    const char *text;
    std::optional<qint32> expected;
};

// Googletest finds this overload by its name and the argument's namespace, and prints the text of
// a failing row in place of the raw bytes of the struct.
void PrintTo(const TextToIntCase &c, std::ostream *out)
{
    *out << '"' << c.text << '"';
}

class TextToIntTable : public testing::TestWithParam<TextToIntCase> {};

TEST_P(TextToIntTable, ConvertsOrFails)
{
    const auto &c = GetParam();
    EXPECT_EQ(TextToInt(QString::fromUtf8(c.text)), c.expected) << "text: \"" << c.text << '"';
    // The fallback 77 is not the expected value of any row, so a conversion that failed cannot
    // pass for one that succeeded.
    EXPECT_EQ(TextToIntDef(QString::fromUtf8(c.text), 77), c.expected.value_or(77));
}

// Leading blanks are accepted, trailing ones are not. Both $ and 0x introduce hex, so $1F is 1 *
// 16 + 15 = 31, and hex may fill all 32 bits, which makes $FFFFFFFF -1. Decimal numbers must fit
// the signed range: 2147483648 is one too many. Digits of other scripts are refused. Rows are
// named by index because the texts contain characters that test names may not have.
INSTANTIATE_TEST_SUITE_P(
    Cases, TextToIntTable,
    testing::Values(TextToIntCase{"12", 12}, TextToIntCase{" 12", 12}, TextToIntCase{"-5", -5}, TextToIntCase{"+7", 7},
                    TextToIntCase{"12x", std::nullopt}, TextToIntCase{"$1F", 31}, TextToIntCase{"0x1f", 31},
                    TextToIntCase{"0X1F", 31}, TextToIntCase{"12 ", std::nullopt}, TextToIntCase{"", std::nullopt},
                    TextToIntCase{" ", std::nullopt}, TextToIntCase{"-", std::nullopt},
                    TextToIntCase{"$", std::nullopt}, TextToIntCase{"0x", std::nullopt},
                    TextToIntCase{"2147483647", 2147483647}, TextToIntCase{"2147483648", std::nullopt},
                    TextToIntCase{"-2147483648", qint32(-2147483647 - 1)}, TextToIntCase{"-2147483649", std::nullopt},
                    TextToIntCase{"$FFFFFFFF", -1}, TextToIntCase{"$100000000", std::nullopt},
                    TextToIntCase{"1 2", std::nullopt}, TextToIntCase{"١٢", std::nullopt}),
    [](const testing::TestParamInfo<TextToIntCase> &info) { return "Row" + std::to_string(info.index); });

// Waits until the thread object let go of its procedure, which happens when it deletes itself.
bool ReleasedWithin(const std::weak_ptr<int> &token, std::chrono::milliseconds limit)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!token.expired()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

TEST(WorkerThread, RunsProcOnItsOwnThreadAndFreesItself)
{
    std::promise<std::thread::id> ran;
    auto token = std::make_shared<int>(0);
    std::weak_ptr<int> watch = token;
    // The thread starts at once and deletes itself, so the pointer is not kept. The procedure
    // holds a copy of token, which lives as long as the procedure does.
    new TKxWorkerThread(false, [&ran, token] { ran.set_value(std::this_thread::get_id()); });
    // With the test's own reference gone, watch expires only when the procedure is destroyed, and
    // that is how the test sees the object being freed.
    token.reset();
    auto future = ran.get_future();
    ASSERT_EQ(future.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_NE(future.get(), std::this_thread::get_id());
    EXPECT_TRUE(ReleasedWithin(watch, std::chrono::seconds(10)));
}

TEST(WorkerThread, RunsDataProcWithDataWhenProcIsEmpty)
{
    std::promise<void *> received;
    int payload = 42;
    // Created suspended, because DataProc and Data must be set before the thread looks at them.
    auto *thread = new TKxWorkerThread(true, nullptr);
    thread->DataProc = [&received](void *data) { received.set_value(data); };
    thread->Data = &payload;
    // Once started, the thread may delete itself at any moment, so the pointer must not be used
    // after this line.
    thread->Start();
    auto future = received.get_future();
    ASSERT_EQ(future.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_EQ(future.get(), &payload);
}

TEST(WorkerThread, CreatedSuspendedWaitsForStart)
{
    std::promise<void> ran;
    auto *thread = new TKxWorkerThread(true, [&ran] { ran.set_value(); });
    auto future = ran.get_future();
    // The timeout is the expected result: the procedure has not run within 100 ms because nobody
    // has called Start yet.
    EXPECT_EQ(future.wait_for(std::chrono::milliseconds(100)), std::future_status::timeout);
    thread->Start();
    EXPECT_EQ(future.wait_for(std::chrono::seconds(10)), std::future_status::ready);
}

} // namespace

TEST(ProcessTreeCpu, CountsOnlyWhatEachThreadSpentBetweenTheSamples)
{
    const std::map<qint64, qint64> before{{10, 1'000'000'000}, {11, 500'000'000}, {12, 7'000'000'000}};
    // 10 ran 0.25 s more, 11 ended, 12's id went to a new thread with 0.1 s, 13 is new with 0.05 s.
    const std::map<qint64, qint64> after{{10, 1'250'000'000}, {12, 100'000'000}, {13, 50'000'000}};
    // 0.25 + 0.1 + 0.05 = 0.4. Thread 12 went down from 7 s to 0.1 s, so its new value counts in
    // full; a plain difference would add -6.9 s.
    EXPECT_DOUBLE_EQ(CpuSecondsBetween(before, after), 0.4);
    EXPECT_DOUBLE_EQ(CpuSecondsBetween(after, after), 0.0);
}

TEST(ProcessTreeCpu, ReadsTheThreadsOfThisProcess)
{
    const auto before = ProcessTreeThreadCpuNs(getpid());
    ASSERT_EQ(before.count(getpid()), 1u); // the main thread's id is the process's
    // 20 ms on a CPU, however long a loaded machine takes to give them.
    const auto threadCpuNs = [] {
        timespec now{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
        return qint64(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
    };
    const qint64 start = threadCpuNs();
    // Being volatile keeps the compiler from removing the additions that burn the time.
    volatile unsigned spin = 0;
    while (threadCpuNs() - start < 20'000'000)
        spin = spin + 1;
    // The limit is 1 ms below the 20 ms spent, which leaves room for small differences between the
    // two ways of measuring.
    EXPECT_GE(CpuSecondsBetween(before, ProcessTreeThreadCpuNs(getpid())), 0.019);
    EXPECT_GT(ProcessTreeCpuSeconds(getpid()), 0.0);
}

TEST(ProcessTreeCpu, CountsEveryWakeUpOfAThread)
{
    const auto before = ProcessTreeThreadRuns(getpid());
    ASSERT_EQ(before.count(getpid()), 1u);
    for (int i = 0; i < 5; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    const auto after = ProcessTreeThreadRuns(getpid());
    // Each of the five sleeps takes the thread off the CPU and puts it back on, which is at least
    // five runs; preemption may add more, so the check is a lower limit.
    EXPECT_GE(after.at(getpid()) - before.at(getpid()), 5);
    EXPECT_GE(GrowthBetween(before, after), 5);
}
