/*
 * Drives item logins against a scripted service and checks the requests sent, the session left on
 * the item and the sentence an operator reads after a failure. The fixture points the item's three
 * servers at one ScriptedService, so a test picks the outcome by scripting a reply for a path and
 * setting the item's type before it calls Login. Two parameterized suites build on the fixture:
 * one judges single replies, the other finds an item's type by trying logins. Running an item
 * through the manager is checked with a view that records the calls made to it. The host defaults
 * and the reply helpers are tested without a service.
 */
#include "common/DebugPrint.h"
#include "items/ItemManager.h"
#include "items/ItemTypeSettling.h"
#include "items/LoginReply.h"
#include "items/ServiceServers.h"

#include "ScriptedService.h"

#include <mutex>

#include <gtest/gtest.h>

namespace {

// Debug lines are collected during each test and searched at its end, so a login test also checks
// that neither the password nor the session id was printed. The search is for the literal texts
// pa55word and S3SS10N; a test that scripts another session id is checked for the password alone.
class LoginTest : public ::testing::Test {
  protected:
    void SetUp() override
    {
        SetDebugPrintSink([this](const QString &line) {
            // The lock lets lines printed from different threads be appended without a race.
            std::lock_guard lock(logMutex);
            log << line;
        });
        item.RegName = QStringLiteral("0815");
        item.RegPass = QStringLiteral("pa55word");
        // The three kinds of server share one base address, so the path tells requests apart:
        // /exlog for a device, /login for Lumiface, /loguser for a group.
        item.CustQuvServer = service.Base();
        item.CustGroupServer = service.Base();
        item.CustGUIServer = service.Base();
    }
    void TearDown() override
    {
        // The sink captured this fixture, so it has to go before the members are destroyed, and
        // before the loop reads log without taking the mutex.
        SetDebugPrintSink({});
        for (const QString &line : log) {
            EXPECT_FALSE(line.contains(QStringLiteral("pa55word"))) << line.toStdString();
            EXPECT_FALSE(line.contains(QStringLiteral("S3SS10N"))) << line.toStdString();
        }
    }

    ScriptedService service;
    TpcMgr mgr{QString()};
    TpcItem item;
    std::mutex logMutex;
    QStringList log;
};

TEST_F(LoginTest, DeviceLoginPostsItsLinesAndTakesSidAndAddress)
{
    service.Reply("/exlog", "OK\r\nSID=S3SS10N\r\nADDR=plant.example:8080\r\n");
    item.Type = ItemTypeDevice;
    ASSERT_TRUE(item.Login(mgr.HttpCache, mgr.ServiceHosts));
    // One field to a line, each closed by CRLF, the last one included.
    EXPECT_EQ(service.LastBody(), "QUV=0815\r\nPASS=pa55word\r\nEXINFO=1\r\nISPC=1\r\n");
    EXPECT_EQ(item.SessionID(), QStringLiteral("S3SS10N"));
    EXPECT_EQ(item.Session().PageServer, QStringLiteral("http://plant.example:8080"));
    EXPECT_EQ(item.PageURL(), QStringLiteral("http://plant.example:8080/ni?SID=S3SS10N"));
    EXPECT_EQ(item.ErrorCode(), 0);
}

// One scripted reply and the state it must leave. JudgesReply reads pageUrlTail when ok is true
// and explained when it is false, so the other one stays empty in the table.
struct ReplyCase {
    const char *name;
    const char *path;
    qint32 type;
    int status;
    const char *body;
    bool ok;
    // 0 after a success, otherwise the service's own number, the HTTP status, or a negative value
    // for a malformed reply or a failed exchange.
    qint32 code;
    // The raw error text, which can differ from the operator's sentence: a device refusing with
    // code 1 and text 1 keeps the 1 here, while explained says that the account does not exist.
    const char16_t *text;
    const char16_t *pageUrlTail; // after the server base, when ok
    const char16_t *explained;   // what an operator is told, when not ok
};

class LoginReplyTest : public LoginTest, public ::testing::WithParamInterface<ReplyCase> {};

TEST_P(LoginReplyTest, JudgesReply)
{
    const ReplyCase &c = GetParam();
    service.Reply(c.path, c.body, c.status);
    item.Type = c.type;
    // Starting from a filled session shows that Login replaces it: after a failure the id and the
    // page server must be empty instead of "old", and the code 99 must be gone.
    item.SetSession({QStringLiteral("old"), QStringLiteral("old"), QStringLiteral("old"), 99});
    EXPECT_EQ(item.Login(mgr.HttpCache, mgr.ServiceHosts), c.ok);
    EXPECT_EQ(item.ErrorCode(), c.code);
    EXPECT_EQ(item.ErrorText(), QString::fromUtf16(c.text));
    if (c.ok) {
        // The service's address is not known to the table, so the page server is cut off and the
        // rest compared, such as /ni?SID=5 for a device.
        EXPECT_EQ(item.PageURL().mid(item.Session().PageServer.size()), QString::fromUtf16(c.pageUrlTail));
    } else {
        EXPECT_EQ(ExplainLoginError(item.Session()), QString::fromUtf16(c.explained));
        EXPECT_EQ(item.SessionID(), QString());
        EXPECT_EQ(item.Session().PageServer, QString());
    }
}

// OK counts in capitals only, while names such as SID match in either case. A refusal has its code
// on line two and its text on line three: ERR, 7, locked gives code 7 and "locked". Lumiface takes
// the whole second line as session id, so OK alone is malformed and gives -1. An empty body is a
// failed exchange, -12152, but a lone line break is one empty line and gives -1. NotFound scripts
// a path the device login does not use, so /exlog answers 404.
INSTANTIATE_TEST_SUITE_P(
    Replies, LoginReplyTest,
    ::testing::Values(ReplyCase{"DeviceLowercaseOk", "/exlog", ItemTypeDevice, 200, "ok\r\nx", false, -1, u"", u"",
                                u"服务器的回复无法识别（代码 -1）"},
                      ReplyCase{"DeviceCodeAndText", "/exlog", ItemTypeDevice, 200, "ERR\n7\nlocked", false, 7,
                                u"locked", u"", u"服务器拒绝登录：locked（代码 7）"},
                      ReplyCase{"DeviceTextOneStays", "/exlog", ItemTypeDevice, 200, "ERR\n1\n1", false, 1, u"1", u"",
                                u"账号不存在（代码 1）"},
                      ReplyCase{"DeviceWrongPassword", "/exlog", ItemTypeDevice, 200, "ERR\n2\nwrong", false, 2,
                                u"wrong", u"", u"密码错误（代码 2）"},
                      ReplyCase{"DeviceNamesIgnoreCase", "/exlog", ItemTypeDevice, 200, "OK\nsid=5", true, 0, u"",
                                u"/ni?SID=5", u""},
                      ReplyCase{"LumifaceUnknownName", "/login", ItemTypeLumiface, 200, "ERR\r\n1\r\n1", false, 1,
                                u"账号不存在", u"", u"账号不存在（代码 1）"},
                      ReplyCase{"LumifaceOkAlone", "/login", ItemTypeLumiface, 200, "OK", false, -1, u"OK", u"",
                                u"服务器的回复无法识别（代码 -1）"},
                      ReplyCase{"LumifaceSessionIsSecondLine", "/login", ItemTypeLumiface, 200, "OK\nS3SS10N", true, 0,
                                u"", u"/Gui?SID=S3SS10N", u""},
                      ReplyCase{"EmptyReply", "/login", ItemTypeLumiface, 200, "", false, -12152,
                                u"#12152:WINHTTP_INVALID_SERVER_RESPONSE ", u"", u"服务器的回复无效（#12152）"},
                      ReplyCase{"OneEmptyLine", "/login", ItemTypeLumiface, 200, "\r\n", false, -1, u"\"\"", u"",
                                u"服务器的回复无法识别（代码 -1）"},
                      ReplyCase{"Unavailable", "/login", ItemTypeLumiface, 503, "busy", false, 503,
                                u"HTTP_503_ServiceUnavailable", u"", u"服务暂时不可用（HTTP 503）"},
                      ReplyCase{"GroupUnknownName", "/loguser", ItemTypeGroup, 200, "NO\n1\n1", false, 1, u"账号不存在",
                                u"", u"账号不存在（代码 1）"},
                      ReplyCase{"NotFound", "/nothing", ItemTypeDevice, 200, "", false, 404, u"HTTP_404_NotFound", u"",
                                u"服务器上没有这个地址（HTTP 404）"}),
    [](const auto &info) { return std::string(info.param.name); });

// A group login takes two requests in a fixed order, because the GetInfo query carries the session
// id that the first reply delivers.
TEST_F(LoginTest, GroupLoginFetchesGroupInfoWithNewSession)
{
    service.Reply("/loguser", "OK\nSID=S3SS10N\n");
    service.Reply("/group", R"({"name":"压缩机","devices":[1,2]})");
    item.Type = ItemTypeGroup;
    item.RegName = QStringLiteral("compressors");
    ASSERT_TRUE(item.Login(mgr.HttpCache, mgr.ServiceHosts));
    EXPECT_EQ(service.Requests(), (std::vector<std::string>{"POST /loguser", "GET /group?OP=GetInfo&SID=S3SS10N"}));
    // The last request is the GET, which has no body; the login's own body is checked in
    // GroupLoginBodyIsOneLine.
    EXPECT_EQ(service.LastBody(), "");
    // This reply has no ADDR line, and the page server is then the address the login went to.
    EXPECT_EQ(item.Session().PageServer, service.Base());
    EXPECT_EQ(item.PageURL(), service.Base() + QStringLiteral("/sg?SID=S3SS10N"));
    ASSERT_TRUE(item.GroupInfo.has_value());
    EXPECT_EQ(item.GroupInfo->value(QStringLiteral("name")).toString(), QStringLiteral("压缩机"));
}

// Unlike a device, a group sends its fields joined by & on a single line with one CRLF at the end,
// and the name goes out as plain UTF-8, not percent-encoded.
TEST_F(LoginTest, GroupLoginBodyIsOneLine)
{
    service.Reply("/loguser", "ERR\n2\nwrong password");
    item.Type = ItemTypeGroup;
    item.RegName = QStringLiteral("组");
    EXPECT_FALSE(item.Login(mgr.HttpCache, mgr.ServiceHosts));
    EXPECT_EQ(service.LastBody(), "S=组&P=pa55word&EXINFO=1&ISPC=1\r\n");
    EXPECT_EQ(item.ErrorText(), QStringLiteral("wrong password"));
}

// No reply is scripted for /group, so the login succeeds and the request after it gets 404. Login
// still returns true and keeps the session, but the error fields describe the second request. A
// nonzero ErrorCode therefore does not prove that the login failed; the return value does.
TEST_F(LoginTest, FailedGroupInfoLeavesLoginSuccessful)
{
    service.Reply("/loguser", "OK\nSID=S3SS10N\n");
    item.Type = ItemTypeGroup;
    // Info from an earlier login must not outlive a failed fetch, or it would pass for that of the
    // new session.
    item.GroupInfo = QJsonObject{{QStringLiteral("stale"), true}};
    EXPECT_TRUE(item.Login(mgr.HttpCache, mgr.ServiceHosts));
    EXPECT_FALSE(item.GroupInfo.has_value());
    EXPECT_EQ(item.SessionID(), QStringLiteral("S3SS10N"));
    EXPECT_EQ(item.ErrorCode(), 404);
    EXPECT_EQ(item.ErrorText(), QStringLiteral("HTTP_404_NotFound"));
    EXPECT_EQ(ExplainLoginError(item.Session()), QStringLiteral("服务器上没有这个地址（HTTP 404）"));
}

// An item without a type fails before any exchange, yet it still leaves a sentence that tells the
// operator what to do.
TEST_F(LoginTest, UnknownTypeMakesNoRequest)
{
    item.Type = ItemTypeUnknown;
    EXPECT_FALSE(item.Login(mgr.HttpCache, mgr.ServiceHosts));
    EXPECT_TRUE(service.Requests().empty());
    EXPECT_EQ(item.PageURL(), QString());
    EXPECT_EQ(ExplainLoginError(item.Session()), QStringLiteral("项目类型未知（类型 0），请在管理器中编辑此项目"));
}

TEST_F(LoginTest, UnreachableServerGivesNegativeCode)
{
    item.Type = ItemTypeLumiface;
    // Nothing is expected to listen on port 1 of the loopback address, so the connection fails
    // without needing an outside network.
    item.CustGUIServer = QStringLiteral("http://127.0.0.1:1");
    EXPECT_FALSE(item.Login(mgr.HttpCache, mgr.ServiceHosts));
    EXPECT_LT(item.ErrorCode(), 0);
    EXPECT_TRUE(item.ErrorText().startsWith(QLatin1Char('#'))) << item.ErrorText().toStdString();
    // The number after # is the error code without its minus sign: -12029 is shown as #12029.
    EXPECT_EQ(ExplainLoginError(item.Session()), QStringLiteral("无法连接服务器（#12029）"));
}

// A custom server stands for both the login and the page, whereas the defaults use separate
// Lumiface addresses for the two.
TEST_F(LoginTest, LumifacePageUsesCustomServer)
{
    service.Reply("/login", "OK\nS3SS10N");
    item.Type = ItemTypeLumiface;
    ASSERT_TRUE(item.Login(mgr.HttpCache, mgr.ServiceHosts));
    EXPECT_EQ(item.PageURL(), service.Base() + QStringLiteral("/Gui?SID=S3SS10N"));
}

// Records what running an item asked of the window.
class RecordingView : public TpcItemView {
  public:
    bool IsShown() const override { return shown; }
    void ShowView() override { shown = true; }
    // Keeps the bare pointer, so a test can check which object was passed; the manager must still
    // own the item when the pointers are compared.
    void LoadItem(TpcItem &item) override { loaded.push_back(&item); }
    void ShowRunError(const QString &text) override { errors << text; }

    bool shown = false;
    std::vector<TpcItem *> loaded;
    QStringList errors;
};

TEST_F(LoginTest, RunItemLogsInShowsAndLoads)
{
    service.Reply("/login", "OK\nS3SS10N");
    // The manager takes ownership of what is added, so it gets a copy of the fixture's prepared
    // item.
    auto project = std::make_unique<TpcItem>(item);
    project->Type = ItemTypeLumiface;
    mgr.Add(std::move(project));
    RecordingView view;
    ASSERT_TRUE(mgr.RunItem(0, view));
    EXPECT_TRUE(view.shown);
    // The view must be handed the manager's own item, since that is the one holding the new
    // session.
    EXPECT_EQ(view.loaded, std::vector<TpcItem *>{mgr.Item(0)});
    EXPECT_EQ(mgr.Item(0)->SessionID(), QStringLiteral("S3SS10N"));

    // A second run reuses the session: no new request.
    ASSERT_TRUE(mgr.RunItem(0, view));
    EXPECT_EQ(service.Requests().size(), 1u);
    // Reusing the session still loads the page again, so the view has been asked twice.
    EXPECT_EQ(view.loaded.size(), 2u);
}

// The first item fails on the service's reply, the second before any request. Both reach the view
// through ShowRunError, with the same prefix before the explanation, and neither failure may show
// the window or load a page.
TEST_F(LoginTest, RunItemWithFailedLoginTellsAndLeavesViewAlone)
{
    service.Reply("/login", "ERR\n2\n密码错误");
    auto project = std::make_unique<TpcItem>(item);
    project->Type = ItemTypeLumiface;
    mgr.Add(std::move(project));
    auto unknown = std::make_unique<TpcItem>(item);
    unknown->Type = ItemTypeUnknown;
    mgr.Add(std::move(unknown));
    RecordingView view;
    EXPECT_FALSE(mgr.RunItem(0, view));
    EXPECT_FALSE(mgr.RunItem(1, view));
    EXPECT_EQ(view.errors, QStringList({"登录错误: 密码错误（代码 2）",
                                        "登录错误: 项目类型未知（类型 0），请在管理器中编辑此项目"}));
    EXPECT_FALSE(view.shown);
    EXPECT_TRUE(view.loaded.empty());
    EXPECT_EQ(service.Requests().size(), 1u); // the item of unknown type made none
}

// The addresses write their port even where it is the scheme's default, such as :443 after https.
TEST(ServiceServers, DefaultsWriteSchemeHostAndPort)
{
    const TServiceHosts hosts;
    EXPECT_TRUE(hosts.DeviceServer().startsWith(QStringLiteral("https://")));
    EXPECT_TRUE(hosts.DeviceServer().endsWith(QStringLiteral(":7443")));
    EXPECT_TRUE(hosts.GroupServer().endsWith(QStringLiteral(":443")));
    EXPECT_TRUE(hosts.LumifaceLoginServer().startsWith(QStringLiteral("https://")));
    EXPECT_TRUE(hosts.LumifaceLoginServer().endsWith(QStringLiteral(":443")));
    EXPECT_TRUE(hosts.LumifacePageServer().startsWith(QStringLiteral("http://")));
    EXPECT_TRUE(hosts.LumifacePageServer().endsWith(QStringLiteral(":80")));
    EXPECT_EQ(hosts.GroupServer().section(QLatin1Char(':'), 1, 1),
              hosts.DeviceServer().section(QLatin1Char(':'), 1, 1));
}

struct SettleCase {
    const char *name;
    const char *regName;
    // Steers the sequence: OK or code 2 ends it at Lumiface, code 1 sends it on to the group
    // login.
    const char *lumifaceReply;
    bool ok;
    // The type left on the item, also when ok is false.
    qint32 type;
};

class SettleTypeTest : public LoginTest, public ::testing::WithParamInterface<SettleCase> {};

TEST_P(SettleTypeTest, LogsInToFindTheType)
{
    // The device and group logins would succeed in each case, so the result depends on the
    // registered name and the /login reply alone.
    service.Reply("/exlog", "OK\nSID=1\nADDR=h:1\n");
    service.Reply("/login", GetParam().lumifaceReply);
    service.Reply("/loguser", "OK\nSID=2\n");
    service.Reply("/group", "{}");
    item.RegName = QString::fromUtf8(GetParam().regName);
    EXPECT_EQ(SettleTypeByLogin(item, mgr.HttpCache, mgr.ServiceHosts), GetParam().ok);
    EXPECT_EQ(item.Type, GetParam().type);
}

// The name 0815 gives a device although /login would accept it too. For grp, code 1 says that
// Lumiface has no such account, so the group login is tried and succeeds. For hmi with code 2 the
// account exists and the password is wrong: the type is settled as Lumiface, the call fails, and
// the group login that would have succeeded must not be used.
INSTANTIATE_TEST_SUITE_P(Sequences, SettleTypeTest,
                         ::testing::Values(SettleCase{"DeviceByName", "0815", "OK\nX", true, ItemTypeDevice},
                                           SettleCase{"Lumiface", "hmi", "OK\nX", true, ItemTypeLumiface},
                                           SettleCase{"GroupAfterCodeOne", "grp", "E\n1\n1", true, ItemTypeGroup},
                                           SettleCase{"LumifaceWrongPassword", "hmi", "E\n2\nbad", false,
                                                      ItemTypeLumiface}),
                         [](const auto &info) { return std::string(info.param.name); });

// An empty list gives an empty text, but a single empty entry gives two quotes, so the two can be
// told apart. Among other entries an empty one stays blank, hence the trailing comma. A space,
// comma or quote puts the entry in quotes, with inner quotes doubled.
TEST(LoginReply, DelimitedText)
{
    EXPECT_EQ(DelimitedText({}), QString());
    EXPECT_EQ(DelimitedText({QString()}), QStringLiteral("\"\""));
    EXPECT_EQ(DelimitedText({"OK"}), QStringLiteral("OK"));
    EXPECT_EQ(DelimitedText({"a b", "c,d", "say \"hi\"", "e", ""}),
              QStringLiteral("\"a b\",\"c,d\",\"say \"\"hi\"\"\",e,"));
}

// The value runs from the first equals sign to the end of the line, so sid=a=b gives a=b and the
// later SID=c is passed over. Names must match whole: ADDRX does not answer for ADDR, and a
// missing name gives an empty text.
TEST(LoginReply, ReplyValueTakesFirstMatchAfterFirstEquals)
{
    const QStringList lines = {"OK", "sid=a=b", "SID=c", "ADDRX=1"};
    EXPECT_EQ(ReplyValue(lines, QStringLiteral("SID")), QStringLiteral("a=b"));
    EXPECT_EQ(ReplyValue(lines, QStringLiteral("ADDR")), QString());
}

} // namespace
