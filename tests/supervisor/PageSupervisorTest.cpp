#include "supervisor/PageSupervisor.h"
#include "NotifySocket.h"
#include "ScriptedService.h"
#include "WaitFor.h"
#include "items/Item.h"
#include "items/LoginRunner.h"
#include "items/ServiceErrorText.h"
#include "service/HttpCache.h"
#include "supervisor/StatusPage.h"
#include "supervisor/SupervisedWindow.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QUrl>

#include <gtest/gtest.h>

#include <atomic>

namespace {

// A window that only records what the supervisor asks of it.
class FakeWindow : public TSupervisedWindow {
  public:
    bool IsShown() const override { return true; }
    void ShowView() override {}
    void LoadItem(TpcItem &item) override { loadedUrls << item.PageURL(); }
    void ShowRunError(const QString &text) override { errors << text; }
    void PresentItem(TpcItem &) override {}
    void ShowStatusPage(const QString &html) override { statusPages << html; }
    void ReloadPage() override { ++reloads; }
    void RecreateView() override { ++newViews; }
    qint64 RendererPid() const override { return 4242; }
    void SendHeartbeat() override
    {
        ++heartbeatsAsked;
        if (answersHeartbeat && supervisor)
            supervisor->Heartbeat();
    }
    QString CurrentAddress() const override { return loadedUrls.value(loadedUrls.size() - 1); }
    void CloseView() override { closed = true; }

    TPageSupervisor *supervisor = nullptr;
    QStringList loadedUrls;
    QStringList statusPages;
    QStringList errors;
    int reloads = 0;
    int heartbeatsAsked = 0;
    int newViews = 0;
    bool closed = false;
    bool answersHeartbeat = true;
};

class PageSupervisorTest : public ::testing::Test {
  protected:
    // The watchdog's limit in its tests: a few of the runner's polls, so that a busy machine does not starve it.
    static constexpr int WatchdogMs = 300;

    static void SetUpTestSuite()
    {
        static int argc = 1;
        static char name[] = "test_supervisor";
        static char *argv[] = {name, nullptr};
        if (!QCoreApplication::instance())
            new QCoreApplication(argc, argv);
    }

    void SetUp() override
    {
        http.Init(8, 10);
        item.Name = QStringLiteral("看板");
        item.RegName = QStringLiteral("project");
        item.RegPass = QStringLiteral("p");
        item.Type = ItemTypeLumiface;
        item.AutoKeepLog = true;
        item.CustGUIServer = service.Base();
        options.BackoffFirstMs = 100;
        options.BackoffCapMs = 400;
        options.EndProgram = [this](int code) { exitCode = code; };
        options.ReadRendererThread = [](qint64) { return std::nullopt; }; // unreadable: every beat asks
    }

    void Make()
    {
        supervisor = std::make_unique<TPageSupervisor>(window, logins, options);
        window.supervisor = supervisor.get();
    }

    void LoginReplies(const std::string &body, int status = 200) { service.Reply("/login", body, status); }
    TSupervisorState State() const { return supervisor->Status().State; }

    // Starts the item and lets its first page load.
    void StartShown()
    {
        LoginReplies("OK\r\nSESSION1\r\n");
        Make();
        supervisor->Show(item);
        ASSERT_TRUE(WaitFor([&] { return window.loadedUrls.size() == 1; }));
        supervisor->PageLoaded();
        ASSERT_EQ(State(), TSupervisorState::Shown);
    }

    ScriptedService service;
    TQuvHttpCache http;
    const TServiceHosts hosts;
    TLoginRunner logins{http, hosts};
    TpcItem item;
    TSupervisorOptions options;
    FakeWindow window;
    std::unique_ptr<TPageSupervisor> supervisor;
    int exitCode = -1;
};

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

// The stuck render process would take a reload itself: the first step already reloads in a new view.
TEST_F(PageSupervisorTest, AHungPageIsReloadedInANewViewTwiceThenEndsTheProgram)
{
    options.WatchdogMs = WatchdogMs;
    StartShown();
    window.answersHeartbeat = false;
    ASSERT_TRUE(WaitFor([&] { return window.loadedUrls.size() == 2; }, 3000));
    EXPECT_EQ(window.newViews, 1);
    EXPECT_EQ(window.reloads, 0);
    supervisor->PageLoaded();
    ASSERT_TRUE(WaitFor([&] { return window.newViews == 2 && window.loadedUrls.size() == 3; }, 3000));
    supervisor->PageLoaded();
    ASSERT_TRUE(WaitFor([&] { return exitCode == ExitCodePageHung; }, 3000));
    EXPECT_EQ(supervisor->Status().Recoveries, 2u);
}

TEST_F(PageSupervisorTest, AHungPageThatAnswersAfterItsNewViewStartsTheLadderAfresh)
{
    options.WatchdogMs = WatchdogMs;
    StartShown();
    window.answersHeartbeat = false;
    ASSERT_TRUE(WaitFor([&] { return window.newViews == 1; }, 3000));
    supervisor->PageLoaded();
    window.answersHeartbeat = true;
    Pump(WatchdogMs * 3 / 2);
    window.answersHeartbeat = false;
    ASSERT_TRUE(WaitFor([&] { return window.newViews == 2; }, 3000));
    supervisor->PageLoaded();
    window.answersHeartbeat = true;
    Pump(WatchdogMs * 3 / 2);
    EXPECT_EQ(exitCode, -1); // each hang began with the first step again
    EXPECT_EQ(window.newViews, 2);
}

// A page's box waits for a person: its silence is no hang however long, and the watchdog counts afresh from its end.
TEST_F(PageSupervisorTest, APageDialogOpenForThreeWatchdogPeriodsLeavesThePageAlone)
{
    options.WatchdogMs = WatchdogMs;
    StartShown();
    window.answersHeartbeat = false;
    supervisor->PageDialogChanged(true);
    Pump(WatchdogMs * 7 / 2);
    EXPECT_EQ(window.newViews, 0);
    EXPECT_EQ(window.loadedUrls.size(), 1);

    supervisor->PageDialogChanged(false);
    QElapsedTimer sinceClosed;
    sinceClosed.start();
    ASSERT_TRUE(WaitFor([&] { return window.newViews == 1; }, 4000)); // a hang after the box is still caught
    EXPECT_GE(sinceClosed.elapsed(), WatchdogMs - 20);
    EXPECT_EQ(exitCode, -1);
}

TEST_F(PageSupervisorTest, AnsweredHeartbeatsKeepThePageAlone)
{
    options.WatchdogMs = WatchdogMs;
    StartShown();
    Pump(WatchdogMs * 5 / 2);
    EXPECT_EQ(window.loadedUrls.size(), 1);
    EXPECT_EQ(exitCode, -1);
}

// A render process whose main thread sleeps without using CPU is not in an endless script and is left unasked;
// once it spins, the question it leaves unanswered starts the hang steps.
TEST_F(PageSupervisorTest, ASleepingRendererIsNotAskedASpinningOneIsAndRecovers)
{
    std::atomic<char> state{'S'}; // read on the supervisor's ticker thread
    std::atomic<qint64> cpuMs{1000};
    options.WatchdogMs = WatchdogMs;
    options.ReadRendererThread = [&](qint64 pid) {
        return pid == 4242 ? std::optional(TThreadSample{state, cpuMs}) : std::nullopt;
    };
    StartShown();
    Pump(WatchdogMs * 3 / 2); // the first look of the render process has nothing to go by and asks
    ASSERT_GE(window.heartbeatsAsked, 1);
    const int asked = window.heartbeatsAsked;
    window.answersHeartbeat = false;
    Pump(WatchdogMs * 5 / 2);
    EXPECT_EQ(window.heartbeatsAsked, asked) << "a sleeping thread was asked again";
    EXPECT_EQ(window.newViews, 0);

    QElapsedTimer spinning;
    spinning.start();
    state = 'R';
    ASSERT_TRUE(WaitFor(
        [&] {
            cpuMs = 1000 + spinning.elapsed();
            return window.newViews == 1;
        },
        4000));
    EXPECT_GT(window.heartbeatsAsked, asked);
}

TEST_F(PageSupervisorTest, TooMuchMemoryReloadsThenRecreatesTheView)
{
    std::atomic<qint64> pssKiB = 100 * 1024; // read on the supervisor's ticker thread
    options.MemoryLimitMB = 512;
    options.MemoryCheckMs = 50;
    options.ReadPssKiB = [&](qint64 pid) { return pid == 4242 ? pssKiB.load() : -1; };
    StartShown();
    QCoreApplication::processEvents();
    EXPECT_EQ(window.loadedUrls.size(), 1);
    pssKiB = 600 * 1024;
    ASSERT_TRUE(WaitFor([&] { return window.loadedUrls.size() == 2; }));
    EXPECT_EQ(window.newViews, 0);
    supervisor->PageLoaded();
    ASSERT_TRUE(WaitFor([&] { return window.newViews == 1; }));
    supervisor->PageLoaded();
    pssKiB = 200 * 1024;
    Pump(300);
    EXPECT_EQ(window.newViews, 1);
    EXPECT_EQ(window.loadedUrls.size(), 3);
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
