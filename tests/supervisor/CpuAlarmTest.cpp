#include "supervisor/CpuAlarm.h"
#include "WaitFor.h"
#include "supervisor/RendererLookout.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace std::chrono_literals;

namespace {

// A process that only sleeps, or one that spins on a CPU, ended with the test.
class Program {
  public:
    explicit Program(bool spins)
    {
        m_process.start(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), spins ? QStringLiteral("while :; do :; done")
                                                                                : QStringLiteral("sleep 60")});
        m_process.waitForStarted(10000);
    }
    ~Program()
    {
        m_process.kill();
        m_process.waitForFinished(5000);
    }
    qint64 Pid() const { return m_process.processId(); }

  private:
    QProcess m_process;
};

} // namespace

TEST(CpuAlarm, GoesOffOnlyOnceTheProcessHasUsedItsBudget)
{
    TCpuAlarm alarm;
    alarm.Own();
    const Program sleeper(false);
    ASSERT_TRUE(alarm.Arm(sleeper.Pid(), 20ms));
    EXPECT_EQ(alarm.Wait(300ms), TCpuAlarm::TWake::Timeout) << "a sleeping process set the alarm off";

    const Program spinner(true);
    ASSERT_TRUE(alarm.Arm(spinner.Pid(), 50ms));
    QElapsedTimer timer;
    timer.start();
    EXPECT_EQ(alarm.Wait(5s), TCpuAlarm::TWake::Alarm);
    EXPECT_GE(timer.elapsed(), 40);
    // Expired once: it stays quiet until armed again.
    EXPECT_EQ(alarm.Wait(100ms), TCpuAlarm::TWake::Timeout);

    std::thread poker([&] {
        std::this_thread::sleep_for(50ms);
        alarm.Poke();
    });
    EXPECT_EQ(alarm.Wait(std::nullopt), TCpuAlarm::TWake::Poke);
    poker.join();
    alarm.Release();
}

TEST(CpuAlarm, CannotCountAProcessThatIsGone)
{
    TCpuAlarm alarm;
    alarm.Own();
    qint64 gone = 0;
    {
        const Program ended(false);
        gone = ended.Pid();
    }
    EXPECT_FALSE(alarm.Arm(gone, 20ms));
    EXPECT_FALSE(alarm.Arm(0, 20ms));
    alarm.Release();
}

// With a CPU budget, a sleeping render process costs no looks after its first and counts as answering the whole
// time; one that spins is looked at and asked every LookMs, and its silence counts.
TEST(RendererLookout, LooksAtTheRenderProcessOnlyWhileItWorks)
{
    TRendererLookout::TSettings settings;
    settings.LookMs = 100;
    settings.QuietLookMs = 60000;
    settings.CpuBudgetMs = 10;
    settings.WatchesPage = true;
    settings.ReadThread = ReadMainThreadSample;
    TRendererLookout lookout(settings);
    std::atomic<int> asks = 0;
    QObject::connect(&lookout, &TRendererLookout::AskNeeded, [&] { ++asks; });
    const Program sleeper(false);
    lookout.SetRendererPid(sleeper.Pid());
    lookout.Start();
    ASSERT_TRUE(WaitFor([&] { return asks == 1; })) << "a new process is asked once";
    lookout.Answered();
    QThread::msleep(600);
    EXPECT_EQ(asks, 1) << "a sleeping process was asked again";
    EXPECT_GE(lookout.LastAnswerMs(), SteadyMs() - 50) << "a sleeping process counts as answering";

    const Program spinner(true);
    lookout.SetRendererPid(spinner.Pid());
    ASSERT_TRUE(WaitFor([&] { return asks >= 2; }));
    lookout.Answered();
    // Unanswered from here: the spinning process is asked every look and its last answer stays behind.
    const qint64 answered = lookout.LastAnswerMs();
    ASSERT_TRUE(WaitFor([&] { return asks >= 5; }));
    QThread::msleep(150);
    EXPECT_LE(lookout.LastAnswerMs(), answered + 150);
    EXPECT_LT(lookout.LastAnswerMs(), SteadyMs() - 250);
}
