// One runner through the faults a panel meets, in order; after each the item's fitted page must come back by
// itself, and the engine's error page must never be on screen.
#include "CurlClient.h"
#include "FakeCloudProcess.h"
#include "GuiTestSupport.h"
#include "ItemManager.h"
#include "RunnerStartup.h"

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QWebEnginePage>

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>

namespace {

int FreePort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

class FaultInjectionTest : public ::testing::Test {
  protected:
    void SetUp() override
    {
        httpPort = FreePort();
        httpsPort = FreePort();
        TpcMgr writer(programDir.path());
        auto item = std::make_unique<TpcItem>();
        item->Name = QStringLiteral("看板 演示项目");
        item->RegName = QStringLiteral("演示项目");
        item->RegPass = QStringLiteral("密码1");
        item->Type = ItemTypeLumiface;
        item->AutoKeepLog = true;
        item->CustGUIServer = QStringLiteral("http://127.0.0.1:%1").arg(httpPort);
        writer.Add(std::move(item));
        ASSERT_TRUE(writer.Save(writer.DefaultDataPath(), ObjArAuto));
        QFile config(programDir.filePath(QStringLiteral("QuvDesk_cfg.txt")));
        ASSERT_TRUE(config.open(QIODevice::WriteOnly));
        config.write("WatchdogSeconds=3\n");
    }

    void StartService()
    {
        cloud =
            std::make_unique<FakeCloudProcess>(QStringLiteral(FAKECLOUD_ACCOUNTS),
                                               QStringList{QStringLiteral("--http-port"), QString::number(httpPort),
                                                           QStringLiteral("--https-port"), QString::number(httpsPort)});
        ASSERT_TRUE(cloud->Started()) << cloud->ErrorOutput().toStdString();
    }
    void StopService()
    {
        ASSERT_TRUE(cloud->Terminate(10000));
        cloud.reset();
    }
    void Admin(const char *request) { client.Get(cloud->HttpBase() + QString::fromLatin1(request)); }

    TPageSupervisor &Supervisor() { return *startup->Supervisor(); }
    bool Shown() { return startup->Supervisor() && Supervisor().Status().State == TSupervisorState::Shown; }

    // Runs the event loop until the condition holds, checking all along that no engine error page shows and
    // that a wait shows the status page.
    bool WaitWatching(const std::function<bool()> &condition, int timeoutMs)
    {
        return WaitFor(
            [&] {
                const QUrl url = window->Browser() ? window->Browser()->url() : QUrl();
                EXPECT_NE(url.scheme(), QStringLiteral("chrome-error")) << url.toString().toStdString();
                if (startup->Supervisor() && Supervisor().Status().State == TSupervisorState::Waiting)
                    sawStatusPage |= url.scheme() == QStringLiteral("data");
                return condition();
            },
            timeoutMs);
    }

    // Waits for the item's page to be shown and fitted again; answers the seconds since since.
    double PageBack(const QElapsedTimer &since, const char *fault)
    {
        const quint32 loads = startup->Supervisor() ? Supervisor().Status().Loads : 0;
        const bool back = WaitWatching(
            [&] {
                return Shown() && Supervisor().Status().Loads > loads && window->Scaler().GuiInfo().GuiMode >= 0 &&
                       window->Browser()->url().path() == QStringLiteral("/Gui");
            },
            90000);
        const double seconds = since.nsecsElapsed() / 1e9;
        EXPECT_TRUE(back) << fault;
        std::printf("%-28s page back after %.2f s\n", fault, seconds);
        RecordProperty(fault, QString::number(seconds, 'f', 2).toStdString());
        return seconds;
    }

    QTemporaryDir programDir;
    int httpPort = 0;
    int httpsPort = 0;
    std::unique_ptr<FakeCloudProcess> cloud;
    CurlClient client;
    std::unique_ptr<TpcMgr> mgr;
    std::unique_ptr<TfrmChrom> window;
    std::unique_ptr<TRunnerStartup> startup;
    bool sawStatusPage = false;
};

TEST_F(FaultInjectionTest, EveryFaultEndsWithTheFittedPageBack)
{
    mgr = std::make_unique<TpcMgr>(programDir.path());
    window = std::make_unique<TfrmChrom>(mgr.get());
    startup = std::make_unique<TRunnerStartup>(*mgr, *window);
    window->show();

    // 1. The service is not listening yet; it comes up 10 s later on the same port.
    ASSERT_TRUE(WaitWatching(
        [&] { return startup->Supervisor() && Supervisor().Status().State == TSupervisorState::Waiting; }, 20000));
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
    window->ReloadIgnoringCache();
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
    window->ReloadIgnoringCache();
    PageBack(faultEnd, "expired session");
    EXPECT_EQ(cloud->Requests(client, "/wexerror"), 0);

    // 4. The render process is killed.
    const qint64 pid = window->Browser()->page()->renderProcessPid();
    ASSERT_GT(pid, 0);
    faultEnd.restart();
    ASSERT_EQ(::kill(pid_t(pid), SIGKILL), 0);
    PageBack(faultEnd, "killed render process");

    // 5. The page stops answering: its script loops for ever once loaded.
    Admin("/admin/hang-pages?count=1");
    Supervisor().Reload();
    faultEnd.restart();
    PageBack(faultEnd, "page that stops answering");
    EXPECT_GE(Supervisor().Status().Recoveries, 2u);

    // 6. An address change while the service is away: the runner tries again at once, not after its back-off.
    if (qEnvironmentVariableIsSet("QUV_NO_NETNS")) {
        std::printf("address change skipped: %s\n", qgetenv("QUV_NO_NETNS").constData());
        return;
    }
    StopService();
    window->ReloadIgnoringCache();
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
