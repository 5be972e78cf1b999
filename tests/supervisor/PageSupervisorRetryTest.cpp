// The supervisor after a failure: it waits, checks the page's server, logs in again and loads the page.
#include "PageSupervisorFixture.h"

#include <QDateTime>
#include <QUrl>

namespace {

TEST_F(PageSupervisorTest, AFailedReloginAfterThePageWasShownWaitsAndNeverLoadsAnAddressWithoutServer)
{
    StartShown();
    // The service refuses logins for a while; the session expires.
    LoginReplies("ERR\r\n1\r\n1\r\n");
    supervisor->SessionExpired();
    ASSERT_TRUE(WaitFor([&] { return State() == TSupervisorState::Waiting; }));
    EXPECT_EQ(supervisor->Status().ErrorText, QStringLiteral("账号不存在（代码 1）"));
    EXPECT_TRUE(window.errors.isEmpty());
    EXPECT_FALSE(window.closed);
    // The render process dies meanwhile: nothing is loaded without a session.
    supervisor->RendererEnded(QStringLiteral("was killed"), 9);
    ASSERT_TRUE(WaitFor([&] { return service.Count("/login") >= 3; }));
    // The service is healthy again: the next attempt logs in and loads the new page.
    LoginReplies("OK\r\nSESSION2\r\n");
    ASSERT_TRUE(WaitFor([&] { return window.loadedUrls.size() == 2; }));
    for (const QString &url : window.loadedUrls)
        EXPECT_FALSE(QUrl(url).host().isEmpty()) << url.toStdString();
    EXPECT_EQ(window.loadedUrls.last(), service.Base() + QStringLiteral("/Gui?SID=SESSION2"));
    supervisor->PageLoaded();
    EXPECT_EQ(State(), TSupervisorState::Shown);
    EXPECT_EQ(supervisor->Status().Relogins, 1u) << "the failed attempts are retries of one re-login";
}

TEST_F(PageSupervisorTest, ForceReloadOnTheExpiredSessionPageLogsInAgain)
{
    StartShown();
    window.loadedUrls << service.Base() + QStringLiteral("/wexerror?WexCode=8&from=Gui");
    LoginReplies("OK\r\nSESSION2\r\n");
    supervisor->Reload();
    ASSERT_TRUE(WaitFor([&] { return window.loadedUrls.last().endsWith(QStringLiteral("SID=SESSION2")); }));
    EXPECT_EQ(window.reloads, 0);
    EXPECT_EQ(service.Count("/login"), 2);
}

TEST_F(PageSupervisorTest, AFailedPageLoadWaitsUntilThePageServerAnswersThenLogsInAndLoads)
{
    StartShown();
    service.Reply("/", "", 503);
    supervisor->PageLoadFailed(QStringLiteral("net::ERR_CONNECTION_REFUSED"));
    EXPECT_EQ(State(), TSupervisorState::Waiting);
    ASSERT_TRUE(WaitFor([&] { return service.Count("/") >= 2; }));
    EXPECT_EQ(service.Count("/login"), 1); // no login while the server does not answer
    service.Reply("/", "", 404);
    LoginReplies("OK\r\nSESSION2\r\n");
    ASSERT_TRUE(WaitFor([&] { return window.loadedUrls.size() == 2; }));
    EXPECT_EQ(window.loadedUrls.last(), service.Base() + QStringLiteral("/Gui?SID=SESSION2"));
}

// A load that never ends is a failed one: the status page says so, and the page's server is checked before the
// next login; a load that ended in time leaves no timer behind.
TEST_F(PageSupervisorTest, APageLoadThatNeverEndsFailsAfterTheLoadTimeout)
{
    options.LoadTimeoutMs = 200;
    StartShown();
    Pump(400);
    EXPECT_EQ(State(), TSupervisorState::Shown);

    service.Reply("/", "", 404);
    LoginReplies("OK\r\nSESSION2\r\n");
    supervisor->Show(item); // as when another part of the program runs the item
    ASSERT_TRUE(WaitFor([&] { return State() == TSupervisorState::Waiting; }, 2000));
    EXPECT_EQ(supervisor->Status().ErrorText, QStringLiteral("页面加载超时"));
    ASSERT_TRUE(WaitFor([&] { return window.loadedUrls.size() == 3; }));
    EXPECT_EQ(service.Count("/"), 1);
    EXPECT_EQ(window.loadedUrls.last(), service.Base() + QStringLiteral("/Gui?SID=SESSION2"));
}

// A re-login asked for while the page's server is being checked takes over: the check's late answer neither logs
// in a second time nor puts the status page over the page the re-login loaded.
TEST_F(PageSupervisorTest, AReloginDuringTheServerCheckDropsTheCheck)
{
    StartShown();
    service.Reply("/", "", 503, "text/plain", std::chrono::milliseconds(500));
    supervisor->PageLoadFailed(QStringLiteral("net::ERR_CONNECTION_REFUSED"));
    ASSERT_TRUE(WaitFor([&] { return service.Count("/") == 1; })); // the check is under way
    LoginReplies("OK\r\nSESSION2\r\n");
    supervisor->Relogin();
    ASSERT_TRUE(WaitFor([&] { return window.loadedUrls.size() == 2; }));
    supervisor->PageLoaded();
    const int statusPages = window.statusPages.size();
    Pump(800); // the check answers 503 meanwhile
    EXPECT_EQ(State(), TSupervisorState::Shown);
    EXPECT_EQ(window.statusPages.size(), statusPages);
    EXPECT_EQ(service.Count("/login"), 2);
    EXPECT_EQ(window.loadedUrls.size(), 2);
}

// "强制刷新" while waiting tries at once; when that fails too, the wait is as long as the one it cut short, and the
// ladder goes on from there.
TEST_F(PageSupervisorTest, ATryByHandWhileWaitingDoesNotLengthenTheNextWait)
{
    options.BackoffFirstMs = 400;
    options.BackoffCapMs = 3200;
    LoginReplies("", 503);
    Make();
    supervisor->Show(item);
    ASSERT_TRUE(WaitFor([&] { return State() == TSupervisorState::Waiting; }));
    const auto waitMs = [&] { return QDateTime::currentDateTime().msecsTo(supervisor->Status().NextAttempt); };
    EXPECT_LE(waitMs(), 440);

    supervisor->Relogin();
    ASSERT_TRUE(WaitFor([&] { return service.Count("/login") == 2 && State() == TSupervisorState::Waiting; }));
    EXPECT_EQ(supervisor->Status().Attempts, 2);
    EXPECT_LE(waitMs(), 440); // not 800 ms

    ASSERT_TRUE(WaitFor([&] { return supervisor->Status().Attempts == 3; }, 3000)); // the timer's try failed
    EXPECT_GT(waitMs(), 440);                                                       // the ladder's next step, 800 ms
    EXPECT_LE(waitMs(), 880);
}

TEST_F(PageSupervisorTest, AnAddressChangeWhileWaitingTriesAgainAtOnce)
{
    options.BackoffFirstMs = 60000;
    options.BackoffCapMs = 60000;
    LoginReplies("", 503);
    Make();
    supervisor->Show(item);
    ASSERT_TRUE(WaitFor([&] { return State() == TSupervisorState::Waiting; }));
    LoginReplies("OK\r\nSESSION1\r\n");
    supervisor->NetworkChanged();
    ASSERT_TRUE(WaitFor([&] { return window.loadedUrls.size() == 1; }, 3000));
}

} // namespace
