// The supervisor's start: the first login and page, systemd's readiness, and the failures that end the program.
#include "NotifySocket.h"
#include "PageSupervisorFixture.h"
#include "items/ServiceErrorText.h"
#include "supervisor/SupervisorStatus.h"

#include <QString>
#include <vector>

namespace {

TEST_F(PageSupervisorTest, ATransientStartUpFailureWaitsOnTheStatusPageUntilTheLoginSucceeds)
{
    LoginReplies("down for maintenance", 503);
    Make();
    supervisor->Show(item);
    ASSERT_TRUE(WaitFor([&] { return window.statusPages.size() >= 2; }));
    EXPECT_EQ(State(), TSupervisorState::Waiting);
    EXPECT_EQ(supervisor->Status().ErrorText, ExplainExchangeResult(503)); // the operator's words, with the code
    EXPECT_EQ(supervisor->Status().Attempts, 2);
    EXPECT_TRUE(window.statusPages.last().contains(QStringLiteral("已尝试 2 次")));
    EXPECT_TRUE(window.loadedUrls.isEmpty());
    EXPECT_TRUE(window.errors.isEmpty());

    LoginReplies("OK\r\nSESSION1\r\n");
    ASSERT_TRUE(WaitFor([&] { return window.loadedUrls.size() == 1; }));
    EXPECT_EQ(window.loadedUrls[0], service.Base() + QStringLiteral("/Gui?SID=SESSION1"));
    supervisor->PageLoaded();
    EXPECT_EQ(State(), TSupervisorState::Shown);
    EXPECT_EQ(supervisor->Status().Loads, 1u);
    EXPECT_EQ(supervisor->Status().Relogins, 0u);
    EXPECT_FALSE(window.closed);
}

// Under a notify unit the kiosk is started once it shows something: the status page through an outage (a unit still
// starting would time out and be restarted), and READY=1 is not sent again with the page.
TEST_F(PageSupervisorTest, SystemdHearsReadyWithTheStatusPageAndOnlyOnce)
{
    NotifySocket systemd;
    ASSERT_TRUE(systemd.bound);
    LoginReplies("down for maintenance", 503);
    Make();
    supervisor->Show(item);
    ASSERT_TRUE(WaitFor([&] { return State() == TSupervisorState::Waiting; }));
    EXPECT_EQ(systemd.Next(), "READY=1");
    EXPECT_TRUE(window.loadedUrls.isEmpty());

    LoginReplies("OK\r\nSESSION1\r\n");
    ASSERT_TRUE(WaitFor([&] { return window.loadedUrls.size() == 1; }));
    supervisor->PageLoaded();
    EXPECT_EQ(State(), TSupervisorState::Shown);
    EXPECT_EQ(systemd.Next(), "");
}

// The page shown at once makes the kiosk started too.
TEST_F(PageSupervisorTest, SystemdHearsReadyWithTheFirstPage)
{
    NotifySocket systemd;
    ASSERT_TRUE(systemd.bound);
    StartShown();
    EXPECT_EQ(systemd.Next(), "READY=1");
}

// A first login that keeps the server waiting shows the status page instead of an empty window, without retry
// lines since nothing has failed yet; its answer then loads the page.
TEST_F(PageSupervisorTest, ASlowFirstLoginShowsTheStatusPageUntilItAnswers)
{
    options.SlowLoginMs = 100;
    service.Reply("/login", "OK\r\nSESSION1\r\n", 200, "text/plain", std::chrono::milliseconds(800));
    Make();
    supervisor->Show(item);
    ASSERT_TRUE(WaitFor([&] { return !window.statusPages.isEmpty(); }, 700));
    EXPECT_TRUE(window.statusPages[0].contains(QStringLiteral("正在连接服务器…")));
    EXPECT_TRUE(window.statusPages[0].contains(QStringLiteral("class=\"attempts\" hidden")));
    EXPECT_EQ(State(), TSupervisorState::Starting);
    ASSERT_TRUE(WaitFor([&] { return window.loadedUrls.size() == 1; }));
    EXPECT_EQ(window.statusPages.size(), 1);
}

struct EndingCase {
    const char *name;
    bool noRetry;
    const char *reply;
    int status;
    const char16_t *message;
};

class StartUpThatEnds : public PageSupervisorTest, public ::testing::WithParamInterface<EndingCase> {};

TEST_P(StartUpThatEnds, ShowsTheErrorBoxAndClosesTheWindow)
{
    options.NoRetry = GetParam().noRetry;
    LoginReplies(GetParam().reply, GetParam().status);
    Make();
    supervisor->Show(item);
    ASSERT_TRUE(WaitFor([&] { return window.closed; }));
    EXPECT_EQ(window.errors, QStringList{QString::fromUtf16(GetParam().message)});
    EXPECT_TRUE(window.statusPages.isEmpty());
    EXPECT_EQ(service.Count("/login"), 1);
}

INSTANTIATE_TEST_SUITE_P(
    Failures, StartUpThatEnds,
    ::testing::Values(EndingCase{"WrongPassword", false, "ERR\r\n2\r\n密码错误\r\n", 200,
                                 u"登录错误: 密码错误（代码 2）"},
                      EndingCase{"UnknownProject", false, "ERR\r\n1\r\n1\r\n", 200, u"登录错误: 账号不存在（代码 1）"},
                      EndingCase{"NotFound", false, "", 404, u"登录错误: 服务器上没有这个地址（HTTP 404）"},
                      EndingCase{"TransientWithNoRetry", true, "", 503, u"登录错误: 服务暂时不可用（HTTP 503）"}),
    [](const auto &info) { return std::string(info.param.name); });

struct LaterFailureCase {
    const char *name;
    bool pageLoadFails; // else the re-login after an expired session fails
    const char16_t *message;
};

class NoRetryAfterShown : public PageSupervisorTest, public ::testing::WithParamInterface<LaterFailureCase> {};

// With NoRetry a failure after the page was shown ends as the first login's does: no status page, no retry.
TEST_P(NoRetryAfterShown, ShowsTheErrorBoxAndClosesTheWindow)
{
    options.NoRetry = true;
    StartShown();
    if (GetParam().pageLoadFails) {
        supervisor->PageLoadFailed(QStringLiteral("net::ERR_CONNECTION_REFUSED"));
    } else {
        LoginReplies("", 503);
        supervisor->SessionExpired();
    }
    ASSERT_TRUE(WaitFor([&] { return window.closed; }));
    EXPECT_EQ(window.errors, QStringList{QString::fromUtf16(GetParam().message)});
    EXPECT_TRUE(window.statusPages.isEmpty());
    const int logins = service.Count("/login");
    Pump(300); // longer than the first back-off step
    EXPECT_EQ(service.Count("/login"), logins);
    EXPECT_EQ(window.loadedUrls.size(), 1);
}

INSTANTIATE_TEST_SUITE_P(Failures, NoRetryAfterShown,
                         ::testing::Values(LaterFailureCase{"PageLoad", true,
                                                            u"页面加载错误: net::ERR_CONNECTION_REFUSED"},
                                           LaterFailureCase{"Relogin", false, u"登录错误: 服务暂时不可用（HTTP 503）"}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(PageSupervisorTest, AnItemOfUnknownTypeEndsWithoutARequestAndSaysWhy)
{
    item.Type = ItemTypeUnknown;
    Make();
    supervisor->Show(item);
    ASSERT_TRUE(WaitFor([&] { return window.closed; }));
    EXPECT_EQ(window.errors, QStringList{QStringLiteral("登录错误: 项目类型未知（类型 0），请在管理器中编辑此项目")});
    EXPECT_EQ(service.Requests().size(), 0u);
}

TEST_F(PageSupervisorTest, ReportsItsStateToListeners)
{
    LoginReplies("OK\r\nSESSION1\r\n");
    Make();
    std::vector<TSupervisorState> states;
    QObject::connect(supervisor.get(), &TPageSupervisor::StatusChanged,
                     [&](const TSupervisorStatus &status) { states.push_back(status.State); });
    supervisor->Show(item);
    ASSERT_TRUE(WaitFor([&] { return window.loadedUrls.size() == 1; }));
    supervisor->PageLoaded();
    EXPECT_EQ(states, (std::vector<TSupervisorState>{TSupervisorState::Starting, TSupervisorState::Shown}));
    EXPECT_EQ(StateName(TSupervisorState::Waiting), QStringLiteral("waiting"));
    EXPECT_TRUE(supervisor->Status().Since.isValid());
}

} // namespace
