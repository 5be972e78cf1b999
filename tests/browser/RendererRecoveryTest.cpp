#include "CurlClient.h"
#include "PageTestSupport.h"
#include "common/DebugPrint.h"

#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QWebEnginePage>

#include <csignal>

namespace {

class RendererRecoveryTest : public PageTestBase {
  protected:
    void SetUp() override
    {
        PageTestBase::SetUp();
        SetDebugPrintSink([this](const QString &line) { debugLines << line; });
    }
    // The sink holds this, and debugLines is destroyed before the window and supervisor of the
    // base class, so it must be replaced before destruction begins.
    void TearDown() override { SetDebugPrintSink({}); }

    int PageRequests() { return cloud->Requests(client, "/Gui"); }

    // Kills the page's render process once it runs.
    void KillRenderer()
    {
        // The predicate stores the pid as it polls. Zero means that no render process is running
        // yet, and kill with pid 0 would signal the test's own process group.
        qint64 pid = 0;
        ASSERT_TRUE(WaitFor([&] { return (pid = window->Browser()->page()->renderProcessPid()) > 0; }));
        ASSERT_EQ(::kill(pid_t(pid), SIGKILL), 0);
    }

    CurlClient client;
    QStringList debugLines;
};

TEST_F(RendererRecoveryTest, KilledRendererBringsThePageBackNoMoreThanOnceIn5Seconds)
{
    auto item = LoggedIn(QStringLiteral("fit"));
    Show(*item);
    // Both conditions are needed: the request alone only shows that loading began, and the crash
    // should hit a page the scaler already knows.
    ASSERT_TRUE(WaitFor([&] { return PageRequests() == 1 && window->Scaler().GuiInfo().GuiMode >= 0; }));

    KillRenderer();
    ASSERT_TRUE(WaitFor([&] { return PageRequests() == 2; }));
    QElapsedTimer sinceRecovery;
    sinceRecovery.start();
    ASSERT_EQ(debugLines.size(), 1);
    EXPECT_TRUE(debugLines[0].contains(QStringLiteral("was killed"))) << debugLines[0].toStdString();
    EXPECT_TRUE(WaitFor([&] { return window->Browser()->url().toString() == item->PageURL(); }));
    EXPECT_TRUE(WaitFor([&] { return supervisor->Status().State == TSupervisorState::Shown; }));
    // The first showing counts as a load but not as a recovery, hence 2 and 1.
    EXPECT_EQ(supervisor->Status().Loads, 2u);
    EXPECT_EQ(supervisor->Status().Recoveries, 1u);
    EXPECT_TRUE(WaitFor([&] { return window->Scaler().GuiInfo().GuiMode >= 0; })); // fitted again
    // Wait for the new render process before killing it too.
    ASSERT_TRUE(WaitFor([&] { return window->Browser()->page()->renderProcessPid() > 0; }));

    KillRenderer(); // again at once: the reload waits for the rest of the 5 s
    // The limit of 10 s leaves room for the rest of the 5 s pause and the reload itself.
    ASSERT_TRUE(WaitFor([&] { return PageRequests() == 3; }, 10000));
    // Measured from when the test saw the first reload, a little after the window started its 5 s.
    EXPECT_GE(sinceRecovery.elapsed(), 4500);
    EXPECT_EQ(debugLines.size(), 2);
}

TEST_F(RendererRecoveryTest, AFailedReloginWaitsOnTheStatusPageAndTheNextCrashBringsTheNewSessionBack)
{
    auto item = LoggedIn(QStringLiteral("fit"));
    item->AutoKeepLog = true;
    Show(*item);
    ASSERT_TRUE(WaitFor([&] { return PageRequests() == 1 && window->Scaler().GuiInfo().GuiMode >= 0; }));
    QStringList addresses;
    QObject::connect(window->Browser()->page(), &QWebEnginePage::urlChanged,
                     [&](const QUrl &url) { addresses << url.toString(); });

    // The session expires while the service refuses logins.
    client.Get(cloud->HttpBase() + "/admin/refuse-logins?on=1");
    // Logins are refused before the sessions expire, so the login that the reload sets off cannot
    // succeed.
    client.Get(cloud->HttpBase() + "/admin/expire-all");
    window->ReloadIgnoringCache();
    ASSERT_TRUE(WaitFor([&] { return supervisor->Status().State == TSupervisorState::Waiting; }));
    ASSERT_TRUE(WaitFor([&] { return window->Browser()->url().scheme() == QStringLiteral("data"); }));
    EXPECT_EQ(supervisor->Status().ErrorText, QStringLiteral("服务器拒绝登录：服务暂停（代码 4）"));

    // The service is healthy again, and the render process dies.
    client.Get(cloud->HttpBase() + "/admin/refuse-logins?on=0");
    // The process killed here is the one showing the status page, a data: address, not the
    // project's page.
    KillRenderer();
    ASSERT_TRUE(WaitFor([&] { return supervisor->Status().State == TSupervisorState::Shown; }, 20000));
    EXPECT_FALSE(item->SessionID().isEmpty());
    EXPECT_TRUE(WaitFor([&] { return window->Browser()->url().toString() == item->PageURL(); }));
    for (const QString &address : addresses)
        EXPECT_TRUE(address.startsWith(QStringLiteral("data:")) || !QUrl(address).host().isEmpty())
            << address.toStdString();
    EXPECT_EQ(cloud->Requests(client, "/wexerror"), 0);
}

} // namespace
