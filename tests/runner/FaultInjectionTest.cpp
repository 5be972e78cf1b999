// One runner through the faults a panel meets, in order; after each the item's fitted page must come back by
// itself, and the engine's error page must never be on screen.
#include "CurlClient.h"
#include "RunnerHarness.h"
#include "WaitFor.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QWebEnginePage>
#include <QWebEngineView>

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>

namespace {

class FaultInjectionTest : public ::testing::Test {
  protected:
    void SetUp() override
    {
        ASSERT_TRUE(WriteRunnerFolder(programDir.path(), cloud.HttpBase(), "WatchdogSeconds=3\n"));
    }

    void StartService() { ASSERT_TRUE(cloud.Start()); }
    void StopService() { ASSERT_TRUE(cloud.Stop()); }
    void Admin(const char *request) { client.Get(cloud.HttpBase() + QString::fromLatin1(request)); }

    TPageSupervisor &Supervisor() { return *runner->Supervisor(); }

    // Checks that no engine error page shows and that a wait shows the status page.
    void Watch()
    {
        const QUrl url = runner->window.Browser() ? runner->window.Browser()->url() : QUrl();
        EXPECT_NE(url.scheme(), QStringLiteral("chrome-error")) << url.toString().toStdString();
        if (runner->State() == TSupervisorState::Waiting)
            sawStatusPage |= url.scheme() == QStringLiteral("data");
    }

    // Runs the event loop until the condition holds, watching the screen all along.
    bool WaitWatching(const std::function<bool()> &condition, int timeoutMs)
    {
        return WaitFor(
            [&] {
                Watch();
                return condition();
            },
            timeoutMs);
    }

    // Waits for the item's page to be shown and fitted again; answers the seconds since since.
    double PageBack(const QElapsedTimer &since, const char *fault)
    {
        const double seconds = runner->WaitPageBack(since, [this] { Watch(); });
        EXPECT_GE(seconds, 0) << fault;
        std::printf("%-28s page back after %.2f s\n", fault, seconds);
        RecordProperty(fault, QString::number(seconds, 'f', 2).toStdString());
        return seconds;
    }

    QTemporaryDir programDir;
    TStandInService cloud;
    CurlClient client;
    std::unique_ptr<TRunnerInProcess> runner;
    bool sawStatusPage = false;
};

TEST_F(FaultInjectionTest, EveryFaultEndsWithTheFittedPageBack)
{
    runner = std::make_unique<TRunnerInProcess>(programDir.path());

    // 1. The service is not listening yet; it comes up 10 s later on the same port.
    ASSERT_TRUE(WaitWatching([&] { return runner->State() == TSupervisorState::Waiting; }, 20000));
    QElapsedTimer outage;
    outage.start();
    WaitWatching([&] { return outage.elapsed() >= 10000; }, 11000);
    EXPECT_TRUE(sawStatusPage);
    EXPECT_EQ(Supervisor().Status().Loads, 0u);
    QElapsedTimer faultEnd;
    faultEnd.start();
    StartService();
    PageBack(faultEnd, "service not yet listening");

    // 2. The service stops for 20 s, and the page's next load meets no server.
    StopService();
    runner->window.ReloadIgnoringCache();
    sawStatusPage = false;
    ASSERT_TRUE(WaitWatching([&] { return Supervisor().Status().State == TSupervisorState::Waiting; }, 20000));
    outage.restart();
    WaitWatching([&] { return outage.elapsed() >= 20000; }, 21000);
    EXPECT_TRUE(sawStatusPage);
    faultEnd.restart();
    StartService();
    PageBack(faultEnd, "service stopped for 20 s");

    // 3. The session expires.
    faultEnd.restart();
    Admin("/admin/expire-all");
    runner->window.ReloadIgnoringCache();
    PageBack(faultEnd, "expired session");
    EXPECT_EQ(cloud.Process()->Requests(client, "/wexerror"), 0);

    // 4. The render process is killed.
    const qint64 pid = runner->window.Browser()->page()->renderProcessPid();
    ASSERT_GT(pid, 0);
    faultEnd.restart();
    ASSERT_EQ(::kill(pid_t(pid), SIGKILL), 0);
    PageBack(faultEnd, "killed render process");

    // 5. The page stops answering: its script loops for ever once loaded. The watchdog's first step, a reload in a
    // new render process, brings it back; the hung page's own load is counted too, so the page is back only with
    // the load after that step.
    const quint32 recoveries = Supervisor().Status().Recoveries;
    Admin("/admin/hang-pages?count=1");
    Supervisor().Reload();
    faultEnd.restart();
    ASSERT_TRUE(WaitWatching([&] { return Supervisor().Status().Recoveries == recoveries + 1; }, 60000));
    PageBack(faultEnd, "page that stops answering");
    EXPECT_EQ(Supervisor().Status().Recoveries, recoveries + 1);

    // 6. An address change while the service is away: the runner tries again at once, not after its back-off.
    if (qEnvironmentVariableIsSet("QUV_NO_NETNS"))
        GTEST_SKIP() << "the address change needs a network namespace: " << qgetenv("QUV_NO_NETNS").constData();
    StopService();
    runner->window.ReloadIgnoringCache();
    ASSERT_TRUE(WaitWatching([&] { return Supervisor().Status().State == TSupervisorState::Waiting; }, 20000));
    // Let the back-off grow past what the address change must undercut.
    WaitWatching([&] { return Supervisor().Status().Attempts >= 4; }, 30000);
    StartService();
    faultEnd.restart();
    ASSERT_EQ(QProcess::execute(QStringLiteral("ip"), {"addr", "add", "192.0.2.1/24", "dev", "lo"}), 0);
    const double seconds = PageBack(faultEnd, "address change");
    EXPECT_LT(seconds, 6.0); // the notifier's 1.5 s, a login and a load; the back-off step was 8 s or more
}

} // namespace
