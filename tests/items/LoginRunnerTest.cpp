// Logins run off the calling thread and come back through its event loop, or not at all once abandoned.
#include "items/LoginRunner.h"
#include "items/ItemManager.h"

#include "ScriptedService.h"
#include "WaitFor.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

#include <atomic>
#include <thread>

#include <gtest/gtest.h>

namespace {

class LoginRunnerTest : public ::testing::Test {
  protected:
    // Results come back through the event loop, which needs an application object. There may be
    // one per process, so an existing one is used. It keeps references to argc and argv, which is
    // why they are static and live as long as it does.
    static void SetUpTestSuite()
    {
        if (!QCoreApplication::instance()) {
            static int argc = 1;
            static char name[] = "test_items";
            static char *argv[] = {name, nullptr};
            static QCoreApplication app(argc, argv);
        }
    }

    // Declared before mgr and so destroyed after it, which keeps the service there until the
    // manager with its logins is gone.
    ScriptedService service;
    TpcMgr mgr{QString()};
};

TEST_F(LoginRunnerTest, LoginRunsElsewhereAndReportsOnTheCallersThread)
{
    // The second line of the answer is the session the login should bring back.
    service.Reply("/login", "OK\r\nS3SS10N\r\n");
    TpcItem item;
    item.Type = ItemTypeLumiface;
    item.RegName = QStringLiteral("hall");
    item.CustGUIServer = service.Base();
    const auto caller = std::this_thread::get_id();
    // Written on the login's thread and read here only after the answer has arrived.
    std::thread::id workedOn;
    std::optional<bool> answer;
    QString session;
    QObject context;
    mgr.Logins.Start(
        item, &context,
        [&](bool ok, const TpcItem &loggedIn) {
            EXPECT_EQ(std::this_thread::get_id(), caller);
            answer = ok;
            session = loggedIn.SessionID();
        },
        [&](TpcItem &copy, TQuvHttpCache &http, const TServiceHosts &hosts) {
            workedOn = std::this_thread::get_id();
            return TLoginRunner::LoginByType(copy, http, hosts);
        });
    WaitFor([&] { return answer.has_value(); });
    ASSERT_TRUE(answer.has_value());
    EXPECT_TRUE(*answer);
    EXPECT_EQ(session, QStringLiteral("S3SS10N"));
    EXPECT_NE(workedOn, caller);
    EXPECT_TRUE(item.SessionID().isEmpty()); // the caller's item changes only when the caller says so
}

TEST_F(LoginRunnerTest, ResultOfAnAbandonedLoginIsDropped)
{
    // Shared by two threads, hence atomic. It holds the login back until the test lets it go.
    std::atomic<bool> release{false};
    bool called = false;
    auto context = std::make_unique<QObject>();
    mgr.Logins.Start(
        TpcItem(), context.get(), [&](bool, const TpcItem &) { called = true; },
        [&](TpcItem &, TQuvHttpCache &, const TServiceHosts &) {
            while (!release)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            return true;
        });
    // The context goes while the login is still held, so the result has no receiver by the time it
    // is ready.
    context.reset();
    release = true;
    ASSERT_TRUE(mgr.Logins.WaitForIdle(5000));
    // Gives a result that was posted by mistake the time to arrive; without this, called would be
    // false in either case.
    Pump(200);
    EXPECT_FALSE(called);
}

// The manager may read its configuration again while a login waits on a slow server.
TEST_F(LoginRunnerTest, ALoginKeepsTheHostsItStartedWith)
{
    mgr.ServiceHosts.Main = QStringLiteral("before.example");
    std::atomic<bool> release{false};
    QString used;
    std::optional<bool> answer;
    QObject context;
    mgr.Logins.Start(
        TpcItem(), &context, [&](bool ok, const TpcItem &) { answer = ok; },
        [&](TpcItem &, TQuvHttpCache &, const TServiceHosts &hosts) {
            while (!release)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            used = hosts.Main;
            return true;
        });
    // Changed after the start but before the login reads its hosts, so a reference to the
    // manager's own hosts would give "after.example".
    mgr.ServiceHosts.Main = QStringLiteral("after.example");
    release = true;
    ASSERT_TRUE(WaitFor([&] { return answer.has_value(); }));
    EXPECT_EQ(used, QStringLiteral("before.example"));
}

TEST_F(LoginRunnerTest, EventLoopKeepsTurningWhileAServerIsSlow)
{
    std::atomic<bool> release{false};
    std::optional<bool> answer;
    QObject context;
    mgr.Logins.Start(
        TpcItem(), &context, [&](bool ok, const TpcItem &) { answer = ok; },
        [&](TpcItem &, TQuvHttpCache &, const TServiceHosts &) {
            while (!release)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            return false;
        });
    int ticks = 0;
    QTimer ticker;
    // The login waits for the fifth tick, about 50 ms on. If it held up the event loop, the timer
    // could not fire and the login would not be released.
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        if (++ticks == 5)
            release = true;
    });
    ticker.start(10);
    WaitFor([&] { return answer.has_value(); });
    EXPECT_GE(ticks, 5);
    ASSERT_TRUE(answer.has_value());
    // A failed login is reported through the same callback, with false.
    EXPECT_FALSE(*answer);
}

} // namespace
