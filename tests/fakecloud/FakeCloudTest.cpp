/*
 * Runs the fake cloud server as a separate process and checks its replies over HTTP and HTTPS:
 * logins, pages, sessions, downloads, statistics, logging and shutdown. The fixture starts a new
 * server for each of its tests, so sessions and counters never carry over. Most tests log in
 * through a helper, take the session identifier out of the reply and put it into the query of
 * later requests. Tests of the server's lifetime, temporary certificates and bad account files
 * start their own process with their own arguments.
 */
#include "CurlClient.h"
#include "FakeCloudProcess.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>
#include <regex>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

namespace {

const QString accountsFile = QStringLiteral(QUV_TEST_DATA_DIR "/accounts.json");

// Goes on searching behind the inserted text, so a replacement that contains the searched text is
// not replaced again. The searched text must not be empty, as it would then match at every step
// and the loop would not end.
std::string Replace(std::string text, const std::string &from, const std::string &to)
{
    for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

class FakeCloudTest : public testing::Test {
  protected:
    void SetUp() override
    {
        cloud = std::make_unique<FakeCloudProcess>(accountsFile);
        // A fatal failure here keeps GoogleTest from running the test body against a server that
        // is not there.
        ASSERT_TRUE(cloud->Started()) << cloud->ErrorOutput().toStdString();
    }

    // The session identifier of a successful Lumiface login.
    std::string LoginLumiface(const QString &name, const QString &password)
    {
        // Both values go in with one arg() call, so a "%2" inside the name would not be filled
        // with the password.
        const CurlReply reply = client.Post(cloud->HttpBase() + QStringLiteral("/login"),
                                            QStringLiteral("N=%1\r\nP=%2\r\n").arg(name, password));
        // The match refers to the characters of reply.body, so the reply has to live as long as
        // the match is read.
        std::smatch match;
        EXPECT_TRUE(std::regex_match(reply.body, match, std::regex("OK\r\n([0-9a-f]{32})\r\n"))) << reply.body;
        // A refused login has already been recorded as a failure above; the empty identifier then
        // lets the test go on without reading a group that is not there.
        return match.size() > 1 ? match[1].str() : std::string();
    }

    // The session identifier of a successful group login of the test group.
    std::string LoginGroup()
    {
        // The password itself contains an ampersand and a second "P=", so the server cannot simply
        // split this body at each ampersand. The table's case with the shorter password shows that
        // cutting it there is refused.
        const CurlReply reply = client.Post(cloud->HttpBase() + QStringLiteral("/loguser"),
                                            QStringLiteral("S=一号车间&P=g&P=x&EXINFO=1&ISPC=1\r\n"));
        std::smatch match;
        EXPECT_TRUE(std::regex_match(reply.body, match, std::regex("OK\r\nSID=([0-9a-f]{32})\r\n"))) << reply.body;
        return match.size() > 1 ? match[1].str() : std::string();
    }

    // The session identifier of a successful login of the test device.
    std::string LoginDevice()
    {
        const CurlReply reply = client.Post(cloud->HttpBase() + QStringLiteral("/exlog"),
                                            QStringLiteral("QUV=10086001\r\nPASS=dev&pw=1\r\nEXINFO=1\r\nISPC=1\r\n"));
        std::smatch match;
        // Searches from the start instead of matching the whole body, because an ADDR line follows
        // the identifier in a device's reply.
        EXPECT_TRUE(std::regex_search(reply.body, match, std::regex("^OK\r\nSID=([0-9a-f]{32})\r\n"))) << reply.body;
        return match.size() > 1 ? match[1].str() : std::string();
    }

    // The query must already be percent-encoded where that is needed; nothing is escaped here.
    QString Url(const std::string &pathAndQuery) const
    {
        return cloud->HttpBase() + QString::fromStdString(pathAndQuery);
    }

    std::unique_ptr<FakeCloudProcess> cloud;
    // Shared by the login helpers and the test body, so their requests can use one kept-alive
    // connection. It has no CA file and is used for the HTTP port only.
    CurlClient client;
};

// ---- logins -------------------------------------------------------------------------------------------------

struct LoginCase {
    // Becomes part of the test's name, so letters and digits only, and no two alike.
    const char *label;
    const char *path;
    const char *body;
    // A regular expression that has to match the whole reply, so the dots of an address are
    // escaped.
    const char *replyPattern; // {HTTP} stands for the http port
    const char *contentType = "text/plain";
};

void PrintTo(const LoginCase &c, std::ostream *out)
{
    *out << c.label;
}

// Refusals carry a code on their second line: 1 for an unknown name, 2 for a wrong password and 3
// for a malformed request. The bad requests differ from a good one in a single respect, such as a
// missing line, bare line feeds, no final line break or another content type. DeviceOwnAddress
// expects port 8080 in ADDR, where DeviceOk expects the port of the running server.
const LoginCase loginCases[] = {
    {"DeviceOk", "/exlog", "QUV=10086001\r\nPASS=dev&pw=1\r\nEXINFO=1\r\nISPC=1\r\n",
     "OK\r\nSID=[0-9a-f]{32}\r\nADDR=127\\.0\\.0\\.1:{HTTP}\r\n"},
    {"DeviceOwnAddress", "/exlog", "QUV=20001\r\nPASS=p\r\nEXINFO=1\r\nISPC=1\r\n",
     "OK\r\nSID=[0-9a-f]{32}\r\nADDR=127\\.0\\.0\\.1:8080\r\n"},
    {"DeviceWrongPassword", "/exlog", "QUV=10086001\r\nPASS=dev&pw=2\r\nEXINFO=1\r\nISPC=1\r\n",
     "ERR\r\n2\r\n密码错误\r\n"},
    {"DeviceUnknown", "/exlog", "QUV=999\r\nPASS=p\r\nEXINFO=1\r\nISPC=1\r\n", "ERR\r\n1\r\n1\r\n"},
    {"DeviceMissingLine", "/exlog", "QUV=10086001\r\nPASS=dev&pw=1\r\nEXINFO=1\r\n", "ERR\r\n3\r\nbad request: .*\r\n"},
    {"DeviceNoFinalLineBreak", "/exlog", "QUV=10086001\r\nPASS=dev&pw=1\r\nEXINFO=1\r\nISPC=1",
     "ERR\r\n3\r\nbad request: .*\r\n"},
    {"DeviceBareLineFeeds", "/exlog", "QUV=10086001\nPASS=dev&pw=1\nEXINFO=1\nISPC=1\n",
     "ERR\r\n3\r\nbad request: .*\r\n"},
    {"DeviceFormContentType", "/exlog", "QUV=10086001\r\nPASS=dev&pw=1\r\nEXINFO=1\r\nISPC=1\r\n",
     "ERR\r\n3\r\nbad request: content type .*\r\n", "application/x-www-form-urlencoded"},
    {"GroupOk", "/loguser", "S=一号车间&P=g&P=x&EXINFO=1&ISPC=1\r\n", "OK\r\nSID=[0-9a-f]{32}\r\n"},
    {"GroupWrongPassword", "/loguser", "S=一号车间&P=g&EXINFO=1&ISPC=1\r\n", "ERR\r\n2\r\n密码错误\r\n"},
    {"GroupUnknown", "/loguser", "S=二号车间&P=g&P=x&EXINFO=1&ISPC=1\r\n", "ERR\r\n1\r\n1\r\n"},
    {"GroupWithoutFlags", "/loguser", "S=一号车间&P=g&P=x\r\n", "ERR\r\n3\r\nbad request: .*\r\n"},
    {"LumifaceOk", "/login", "N=演示项目\r\nP=密码1\r\n", "OK\r\n[0-9a-f]{32}\r\n"},
    {"LumifaceWrongPassword", "/login", "N=演示项目\r\nP=密码2\r\n", "ERR\r\n2\r\n密码错误\r\n"},
    {"LumifaceUnknown", "/login", "N=nobody\r\nP=p\r\n", "ERR\r\n1\r\n1\r\n"},
    {"LumifaceGroupNameIsUnknown", "/login", "N=一号车间\r\nP=g&P=x\r\n", "ERR\r\n1\r\n1\r\n"},
    {"LumifaceExtraLine", "/login", "N=演示项目\r\nP=密码1\r\nX=1\r\n",
     "ERR\r\n3\r\nbad request: expected 2 lines, got 3\r\n"},
    {"LumifaceSwappedLines", "/login", "P=密码1\r\nN=演示项目\r\n", "ERR\r\n3\r\nbad request: .*\r\n"},
};

// The flag in the tuple chooses the port: false for HTTP, true for HTTPS.
class FakeCloudLoginTable : public FakeCloudTest, public testing::WithParamInterface<std::tuple<LoginCase, bool>> {};

TEST_P(FakeCloudLoginTable, RepliesAsTheServiceDoes)
{
    const auto &[c, secure] = GetParam();
    // Given the CA file in both runs; it matters only for the HTTPS one.
    CurlClient verifying(cloud->CaFile());
    const QString base = secure ? cloud->HttpsBase() : cloud->HttpBase();
    const CurlReply reply = verifying.Post(base + QString::fromUtf8(c.path), QString::fromUtf8(c.body), c.contentType);
    ASSERT_EQ(reply.result, CURLE_OK) << curl_easy_strerror(reply.result);
    // Refused logins answer 200 as well; only the body tells success from failure.
    EXPECT_EQ(reply.status, 200);
    // The placeholder must go before the expression is compiled, since braces have a meaning of
    // their own there. The HTTP port is expected in ADDR even when the login came over HTTPS.
    const std::string pattern = Replace(c.replyPattern, "{HTTP}", std::to_string(cloud->httpPort));
    EXPECT_TRUE(std::regex_match(reply.body, std::regex(pattern))) << "reply: " << reply.body;
}

INSTANTIATE_TEST_SUITE_P(Cases, FakeCloudLoginTable, testing::Combine(testing::ValuesIn(loginCases), testing::Bool()),
                         [](const testing::TestParamInfo<FakeCloudLoginTable::ParamType> &info) {
                             // Gives names such as DeviceOkHttps and DeviceOkHttp.
                             return std::string(std::get<0>(info.param).label) +
                                    (std::get<1>(info.param) ? "Https" : "Http");
                         });

TEST_F(FakeCloudTest, EveryLoginMakesAFreshSession)
{
    const std::string first = LoginLumiface(QStringLiteral("演示项目"), QStringLiteral("密码1"));
    const std::string second = LoginLumiface(QStringLiteral("演示项目"), QStringLiteral("密码1"));
    EXPECT_NE(first, second);
    // The first session must outlive the second login of the same account.
    EXPECT_EQ(client.Get(Url("/Gui?SID=" + first)).status, 200);
    EXPECT_EQ(client.Get(Url("/Gui?SID=" + second)).status, 200);
}

// ---- HTTPS ----------------------------------------------------------------------------------------------------

TEST_F(FakeCloudTest, HttpsVerifiesAgainstTheMadeCaOnly)
{
    CurlClient verifying(cloud->CaFile());
    EXPECT_EQ(verifying.Get(cloud->HttpsBase() + QStringLiteral("/wexerror?WexCode=8&")).status, 200);
    // A separate client, so the certificate is checked anew, this time against the host name
    // localhost.
    CurlClient byName(cloud->CaFile());
    const CurlReply localhost = byName.Get(QStringLiteral("https://localhost:%1/wexerror").arg(cloud->httpsPort));
    EXPECT_EQ(localhost.result, CURLE_OK) << curl_easy_strerror(localhost.result);
    // Without a CA file curl falls back on its default certificates, which do not include the CA
    // made for this server. The request fails in the handshake, so the result is compared and not
    // the status.
    CurlClient systemStore;
    EXPECT_EQ(systemStore.Get(cloud->HttpsBase() + QStringLiteral("/wexerror")).result, CURLE_PEER_FAILED_VERIFICATION);
}

TEST_F(FakeCloudTest, CertificateFilesAreWrittenAndTheKeyIsPrivate)
{
    const QFileInfo ca(cloud->CaFile());
    const QDir dir = ca.dir();
    EXPECT_TRUE(ca.exists());
    EXPECT_TRUE(QFileInfo::exists(dir.filePath(QStringLiteral("server.pem"))));
    const QFileInfo key(dir.filePath(QStringLiteral("server.key")));
    ASSERT_TRUE(key.exists());
    // The mask keeps only the bits for group and others: mode 0600 leaves nothing, while 0640
    // would leave ReadGroup and fail.
    EXPECT_EQ(key.permissions() & (QFile::ReadGroup | QFile::ReadOther | QFile::WriteGroup | QFile::WriteOther),
              QFile::Permissions());
}

// ---- group information ----------------------------------------------------------------------------------------

TEST_F(FakeCloudTest, GroupInfoNeedsALiveGroupSession)
{
    const std::string group = LoginGroup();
    const CurlReply info = client.Get(Url("/group?SID=" + group + "&OP=GetInfo"));
    EXPECT_EQ(info.status, 200);
    const QJsonObject json = QJsonDocument::fromJson(QByteArray::fromStdString(info.body)).object();
    EXPECT_EQ(json.value(QLatin1String("name")).toString(), QStringLiteral("一号车间"));
    EXPECT_EQ(json.value(QLatin1String("devices")).toArray().size(), 2);

    // An unknown operation in a live session is a bad request (400). A session of another type or
    // an unknown one is forbidden (403), unlike the pages, which answer such sessions with a
    // redirect.
    EXPECT_EQ(client.Get(Url("/group?SID=" + group + "&OP=Other")).status, 400);
    EXPECT_EQ(client.Get(Url("/group?SID=" + LoginDevice() + "&OP=GetInfo")).status, 403);
    EXPECT_EQ(client.Get(Url("/group?SID=0123&OP=GetInfo")).status, 403);
    EXPECT_EQ(client.Post(Url("/admin/expire?sid=" + group), QString()).status, 200);
    // The same request succeeded above, so only the expiry can explain the refusal.
    EXPECT_EQ(client.Get(Url("/group?SID=" + group + "&OP=GetInfo")).status, 403);
}

// ---- pages ----------------------------------------------------------------------------------------------------

struct PageCase {
    const char *label;
    // Serves as the login name; the project's page is then fetched with the session from that
    // login.
    const char *project;
    const char *password;
    std::vector<std::string> present; // {HTTP} stands for the http port
    // Searched for as written: the port placeholder is not replaced in these texts.
    std::vector<std::string> absent;
};

void PrintTo(const PageCase &c, std::ostream *out)
{
    *out << c.label;
}

class FakeCloudPageTable : public FakeCloudTest, public testing::WithParamInterface<PageCase> {};

TEST_P(FakeCloudPageTable, ServesTheProjectsPage)
{
    const PageCase &c = GetParam();
    const std::string sid = LoginLumiface(QString::fromUtf8(c.project), QString::fromUtf8(c.password));
    const CurlReply page = client.Get(Url("/Gui?SID=" + sid));
    ASSERT_EQ(page.status, 200);
    // Looks for fragments rather than comparing the whole page, so markup around them may change
    // freely.
    for (const std::string &text : c.present)
        EXPECT_NE(page.body.find(Replace(text, "{HTTP}", std::to_string(cloud->httpPort))), std::string::npos)
            << "missing: " << text;
    for (const std::string &text : c.absent)
        EXPECT_EQ(page.body.find(text), std::string::npos) << "present: " << text;
}

// Each project's page shows one feature, and the fragments prove that it is there or, for the
// pages without JPIC or setGuiLeft, that it is not. Browsers compare origins by scheme, host and
// port, so the foreign frame is addressed with the host localhost and the port of this run. In the
// last case the name already looks escaped: its "&amp;" must come out as "&amp;amp;", or the
// browser would show a different name.
INSTANTIATE_TEST_SUITE_P(
    Cases, FakeCloudPageTable,
    testing::Values(
        PageCase{"FitDesign",
                 "演示项目",
                 "密码1",
                 {"<title>组态画面 演示项目</title>", ">演示项目</h1>", "window.JPIC = {w: 800, h: 600, scalemode: 0};",
                  "function setGuiLeft("},
                 {}},
        PageCase{
            "FillDesign", "fill", "p", {"window.JPIC = {w: 1024, h: 768, scalemode: 1};", "function setGuiLeft("}, {}},
        PageCase{"NoJpic", "plain", "p", {">plain</h1>"}, {"JPIC", "setGuiLeft"}},
        PageCase{"JpicWithoutSetGuiLeft",
                 "no-setguileft",
                 "p",
                 {"window.JPIC = {w: 640, h: 480, scalemode: 0};"},
                 {"setGuiLeft"}},
        PageCase{"SameOriginFrame", "same", "p", {"<iframe id=\"frame\" src=\"/frame?SID="}, {}},
        PageCase{
            "CrossOriginFrame", "cross", "p", {"<iframe id=\"frame\" src=\"http://localhost:{HTTP}/frame?SID="}, {}},
        PageCase{"Dialogs", "dialogs", "p", {"onclick=\"runAlert()\"", "confirm(", "prompt("}, {}},
        PageCase{"Download", "download", "p", {"href=\"/download?name=report.txt\""}, {}},
        PageCase{"Popup", "popup", "p", {"window.open(", "target=\"_blank\""}, {}},
        PageCase{"NameIsEscaped", "<b>&amp;", "p", {">&lt;b&gt;&amp;amp;</h1>"}, {"<b>&amp;</h1>"}}),
    [](const testing::TestParamInfo<PageCase> &info) { return std::string(info.param.label); });

// Device sessions open /ni and group sessions open /sg, while /Gui belongs to the Lumiface logins.
TEST_F(FakeCloudTest, DeviceAndGroupPagesShowTheirNames)
{
    const CurlReply device = client.Get(Url("/ni?SID=" + LoginDevice()));
    EXPECT_EQ(device.status, 200);
    EXPECT_NE(device.body.find(">10086001</h1>"), std::string::npos);
    const CurlReply group = client.Get(Url("/sg?SID=" + LoginGroup()));
    EXPECT_EQ(group.status, 200);
    EXPECT_NE(group.body.find(">一号车间</h1>"), std::string::npos);
}

TEST_F(FakeCloudTest, ExpiredSessionsRedirectToTheErrorPage)
{
    const std::string lumiface = LoginLumiface(QStringLiteral("演示项目"), QStringLiteral("密码1"));
    const std::string device = LoginDevice();
    const std::string group = LoginGroup();
    // This session is left alone, to show that expiry ends just the one that was named.
    const std::string kept = LoginLumiface(QStringLiteral("plain"), QStringLiteral("p"));
    // Four pages but three sessions: the frame uses the Lumiface session and has to end together
    // with it.
    const std::vector<std::string> pages{"/Gui?SID=" + lumiface, "/ni?SID=" + device, "/sg?SID=" + group,
                                         "/frame?SID=" + lumiface};
    // The pages must work first, otherwise a redirect later on would prove nothing about expiry.
    for (const std::string &page : pages)
        EXPECT_EQ(client.Get(Url(page)).status, 200) << page;
    for (const std::string &sid : {lumiface, device, group})
        EXPECT_EQ(client.Post(Url("/admin/expire?sid=" + sid), QString()).status, 200);
    for (const std::string &page : pages) {
        const CurlReply reply = client.Get(Url(page));
        // The client reports the redirect itself and does not follow it, so both the status and
        // the target can be checked.
        EXPECT_EQ(reply.status, 302) << page;
        EXPECT_NE(reply.location.find("/wexerror?WexCode=8&"), std::string::npos) << page << " -> " << reply.location;
    }
    EXPECT_EQ(client.Get(Url("/Gui?SID=" + kept)).status, 200) << "expiring one session touched another";
    // Expiring a session that does not exist is an error, not a silent success.
    EXPECT_EQ(client.Post(Url("/admin/expire?sid=0000"), QString()).status, 404);

    const CurlReply error = client.Get(Url("/wexerror?WexCode=8&from=Gui"));
    EXPECT_EQ(error.status, 200);
    EXPECT_NE(error.body.find("WexCode=8"), std::string::npos);
}

TEST_F(FakeCloudTest, ExpireAllEndsEverySession)
{
    const std::string first = LoginLumiface(QStringLiteral("plain"), QStringLiteral("p"));
    const std::string second = LoginDevice();
    // The reply counts the sessions ended, here the two logins above; a server shared with other
    // tests could not promise this number.
    EXPECT_EQ(client.Post(Url("/admin/expire-all"), QString()).body, "expired 2\n");
    EXPECT_EQ(client.Get(Url("/Gui?SID=" + first)).status, 302);
    EXPECT_EQ(client.Get(Url("/ni?SID=" + second)).status, 302);
    // The accounts stay usable: a new login gets a working session at once.
    EXPECT_EQ(client.Get(Url("/Gui?SID=" + LoginLumiface(QStringLiteral("plain"), QStringLiteral("p")))).status, 200);
}

TEST_F(FakeCloudTest, ASessionOfAnotherTypeOrUnknownSessionIsRedirected)
{
    const std::string device = LoginDevice();
    // A live session is not enough: a device's identifier opens neither the project page nor the
    // group page. An unknown or absent identifier is treated the same way.
    EXPECT_EQ(client.Get(Url("/Gui?SID=" + device)).status, 302);
    EXPECT_EQ(client.Get(Url("/sg?SID=" + device)).status, 302);
    EXPECT_EQ(client.Get(Url("/ni?SID=nosuchsession")).status, 302);
    EXPECT_EQ(client.Get(Url("/ni")).status, 302);
}

TEST(FakeCloudLifetime, SessionsExpireAfterTheirLifetime)
{
    // Needs its own server, because the short lifetime of one second is set on the command line.
    FakeCloudProcess cloud(accountsFile, {QStringLiteral("--session-lifetime"), QStringLiteral("1")});
    ASSERT_TRUE(cloud.Started()) << cloud.ErrorOutput().toStdString();
    CurlClient client;
    const CurlReply login =
        client.Post(cloud.HttpBase() + QStringLiteral("/login"), QStringLiteral("N=plain\r\nP=p\r\n"));
    // The reply begins with "OK" and CR LF, which is 4 characters, and the 32 digits of the
    // identifier follow.
    const std::string sid = login.body.substr(4, 32);
    const QString page = cloud.HttpBase() + QStringLiteral("/Gui?SID=") + QString::fromStdString(sid);
    EXPECT_EQ(client.Get(page).status, 200);
    // 300 ms more than the lifetime, so the session is over even if the server started counting
    // slightly late.
    std::this_thread::sleep_for(std::chrono::milliseconds(1300));
    const CurlReply expired = client.Get(page);
    EXPECT_EQ(expired.status, 302);
    EXPECT_NE(expired.location.find("/wexerror?WexCode=8&"), std::string::npos);
}

TEST_F(FakeCloudTest, DownloadsCarryTheirFileName)
{
    const CurlReply plain = client.Get(Url("/download?name=report.txt"));
    EXPECT_EQ(plain.status, 200);
    EXPECT_EQ(plain.contentDisposition, "attachment; filename=\"report.txt\"; filename*=UTF-8''report.txt");
    EXPECT_EQ(plain.body, "fakecloud download report.txt\n");
    // The query decodes to two Chinese characters, a double quote and ".txt". In the plain
    // filename these three characters each become an underscore, giving "___.txt", while filename*
    // keeps the full name as percent-encoded UTF-8.
    const CurlReply chinese = client.Get(Url("/download?name=%E6%8A%A5%E5%91%8A%22.txt"));
    EXPECT_EQ(chinese.contentDisposition,
              "attachment; filename=\"___.txt\"; filename*=UTF-8''%E6%8A%A5%E5%91%8A%22.txt");
}

// ---- admin statistics -----------------------------------------------------------------------------------------

QJsonObject Stats(CurlClient &client, const QString &base)
{
    // This request uses a connection too, so the choice of client decides which port's counters it
    // can affect. A body that is not JSON gives an empty object.
    return QJsonDocument::fromJson(QByteArray::fromStdString(client.Get(base + QStringLiteral("/admin/stats")).body))
        .object();
}

// A scheme or name that is not in the statistics reads as 0.
long Counter(const QJsonObject &stats, const char *scheme, const char *name)
{
    return long(stats.value(QLatin1String(scheme)).toObject().value(QLatin1String(name)).toInteger());
}

TEST_F(FakeCloudTest, StatsCountConnectionsHandshakesAndPaths)
{
    // Connects before the counters are cleared and keeps that connection, so its later reads over
    // HTTP add nothing to the new counts.
    CurlClient admin(cloud->CaFile());
    EXPECT_EQ(admin.Post(cloud->HttpBase() + QStringLiteral("/admin/reset-stats"), QString()).status, 200);

    // Two requests on one kept-alive connection per port; each port is read through the other one's client.
    CurlClient secure(cloud->CaFile());
    // The shared client's first request in this test, so it opens the one HTTP connection counted
    // below.
    const std::string sid = LoginLumiface(QStringLiteral("plain"), QStringLiteral("p"));
    EXPECT_EQ(secure.Get(cloud->HttpsBase() + QStringLiteral("/Gui?SID=") + QString::fromStdString(sid)).status, 200);
    EXPECT_EQ(secure.Get(cloud->HttpsBase() + QStringLiteral("/wexerror")).status, 200);
    EXPECT_EQ(client.Get(Url("/wexerror")).status, 200);

    const QJsonObject viaHttp = Stats(admin, cloud->HttpBase());
    EXPECT_EQ(Counter(viaHttp, "https", "connections"), 1);
    EXPECT_EQ(Counter(viaHttp, "https", "handshakes"), 1);
    EXPECT_EQ(Counter(viaHttp, "https", "port"), cloud->httpsPort);
    // Read over the HTTPS connection that is already open, which is why the HTTPS count is still 1
    // afterwards.
    const QJsonObject viaHttps = Stats(secure, cloud->HttpsBase());
    // The test client's login and page share one connection; the admin client connected before the reset.
    EXPECT_EQ(Counter(viaHttps, "http", "connections"), 1);
    EXPECT_EQ(Counter(viaHttps, "http", "handshakes"), 0);
    EXPECT_EQ(Counter(viaHttps, "https", "connections"), 1);

    // Requests are counted by path for both ports together: /wexerror was fetched once over HTTPS
    // and once over HTTP, which makes 2. The query is not part of the path, and reading the
    // statistics does not count itself.
    const QJsonObject requests = viaHttps.value(QLatin1String("requests")).toObject();
    EXPECT_EQ(requests.value(QLatin1String("/login")).toInteger(), 1);
    EXPECT_EQ(requests.value(QLatin1String("/Gui")).toInteger(), 1);
    EXPECT_EQ(requests.value(QLatin1String("/wexerror")).toInteger(), 2);
    EXPECT_FALSE(requests.contains(QLatin1String("/admin/stats")));
    EXPECT_EQ(viaHttps.value(QLatin1String("lastPageSid")).toObject().value(QLatin1String("Gui")).toString(),
              QString::fromStdString(sid));

    // A new client has no connection to reuse, so connections and handshakes both go from 1 to 2.
    CurlClient another(cloud->CaFile());
    EXPECT_EQ(another.Get(cloud->HttpsBase() + QStringLiteral("/wexerror")).status, 200);
    const QJsonObject later = Stats(admin, cloud->HttpBase());
    EXPECT_EQ(Counter(later, "https", "connections"), 2);
    EXPECT_EQ(Counter(later, "https", "handshakes"), 2);

    EXPECT_EQ(admin.Post(cloud->HttpBase() + QStringLiteral("/admin/reset-stats"), QString()).status, 200);
    // Read through a connection made before the reset: it is still open and needs no new
    // handshake, so the count stays at 0.
    const QJsonObject reset = Stats(secure, cloud->HttpsBase());
    EXPECT_EQ(Counter(reset, "https", "handshakes"), 0);
    EXPECT_TRUE(reset.value(QLatin1String("requests")).toObject().isEmpty());
}

// ---- process behaviour ----------------------------------------------------------------------------------------

TEST_F(FakeCloudTest, LogsOneLinePerRequestWithoutSecrets)
{
    const std::string sid = LoginLumiface(QStringLiteral("演示项目"), QStringLiteral("密码1"));
    client.Get(Url("/Gui?SID=" + sid));
    // Puts the identifier into a second kind of request, under the lower-case name sid, which has
    // to be masked as well.
    client.Post(Url("/admin/expire?sid=" + sid), QString());
    client.Post(Url("/exlog"), QStringLiteral("QUV=10086001\r\nPASS=dev&pw=1\r\nEXINFO=1\r\nISPC=1\r\n"));
    // The process is ended first, so that the log read next is complete.
    ASSERT_TRUE(cloud->Terminate(10000));
    const QString log = cloud->ErrorOutput();
    EXPECT_TRUE(log.contains(QStringLiteral("GET /Gui?SID=*** 302")) ||
                log.contains(QStringLiteral("GET /Gui?SID=*** 200")))
        << log.toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral("/admin/expire?sid=***"))) << log.toStdString();
    // Exactly one line for the one device login; its status is 200.
    EXPECT_EQ(log.count(QStringLiteral("POST /exlog 200")), 1);
    // The passwords travel in request bodies and the identifier in queries and in a reply, so this
    // covers each way they could reach the log.
    for (const QString &secret : {QString::fromStdString(sid), QStringLiteral("密码1"), QStringLiteral("dev&pw=1")})
        EXPECT_FALSE(log.contains(secret)) << "the log shows " << secret.toStdString();
}

TEST_F(FakeCloudTest, StopsOnSigtermWhileConnectionsAreKeptAlive)
{
    // Both clients live until the end of the test, so their idle connections are still open when
    // the server is told to stop.
    CurlClient secure(cloud->CaFile());
    EXPECT_EQ(secure.Get(cloud->HttpsBase() + QStringLiteral("/wexerror")).status, 200);
    EXPECT_EQ(client.Get(Url("/wexerror")).status, 200);
    EXPECT_TRUE(cloud->Terminate(10000)) << cloud->ErrorOutput().toStdString();
}

TEST(FakeCloudCertificates, WithoutACertFolderUsesATemporaryOneAndRemovesIt)
{
    QProcess process;
    // Started directly and without --cert-dir, so the server has to make a folder of its own.
    process.start(QStringLiteral(FAKECLOUD_PATH), {QStringLiteral("--accounts"), accountsFile});
    ASSERT_TRUE(process.waitForReadyRead(10000));
    const QString line = QString::fromUtf8(process.readLine()).trimmed();
    // Takes all that follows "certdir=" up to the end of the line, so the folder must be the last
    // item there; a path with spaces stays whole.
    const QString certDir = line.section(QStringLiteral("certdir="), 1);
    ASSERT_FALSE(certDir.isEmpty()) << line.toStdString();
    EXPECT_TRUE(QFileInfo::exists(certDir + QStringLiteral("/ca.pem")));
    // On Unix this sends SIGTERM. The exit code of 0 shows that the server handled the signal,
    // which is what gives it the chance to remove the folder.
    process.terminate();
    ASSERT_TRUE(process.waitForFinished(10000));
    EXPECT_EQ(process.exitCode(), 0);
    EXPECT_FALSE(QFileInfo::exists(certDir));
}

struct BadAccountsCase {
    const char *label;
    const char *content;
    // A part of the error text, not all of it, so the wording around it may change.
    const char *message;
};

class FakeCloudBadAccounts : public testing::TestWithParam<BadAccountsCase> {};

TEST_P(FakeCloudBadAccounts, RefusesToStart)
{
    QTemporaryDir dir;
    QFile file(dir.filePath(QStringLiteral("accounts.json")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(GetParam().content);
    // Closing writes out Qt's buffer, so the server finds the whole content when it reads the
    // file.
    file.close();
    QProcess process;
    process.start(QStringLiteral(FAKECLOUD_PATH), {QStringLiteral("--accounts"), file.fileName(),
                                                   QStringLiteral("--cert-dir"), dir.filePath(QStringLiteral("c"))});
    // Refusing means ending by itself: a server that accepted the file would keep running and fail
    // here after ten seconds.
    ASSERT_TRUE(process.waitForFinished(10000));
    EXPECT_EQ(process.exitCode(), 1);
    EXPECT_TRUE(process.readAllStandardError().contains(GetParam().message));
    // Nothing may appear on standard output, where a server that did start prints the line with
    // its certificate folder.
    EXPECT_TRUE(process.readAllStandardOutput().isEmpty());
}

// The first content is no JSON at all. The others are valid JSON with one unacceptable entry each:
// a serial that starts with a letter, a page kind or scale mode that is not known, and a group
// that has only a password.
INSTANTIATE_TEST_SUITE_P(
    Cases, FakeCloudBadAccounts,
    testing::Values(BadAccountsCase{"NotJson", "{devices", "not a JSON object"},
                    BadAccountsCase{"SerialWithoutDigit", R"({"devices":[{"serial":"A1","password":"p"}]})",
                                    "does not begin with a digit"},
                    BadAccountsCase{"UnknownPageKind", R"({"projects":[{"name":"x","password":"p","page":"nope"}]})",
                                    "unknown page kind"},
                    BadAccountsCase{"UnknownScaleMode",
                                    R"({"projects":[{"name":"x","password":"p","jpic":{"w":1,"h":1,"mode":"zoom"}}]})",
                                    "jpic mode"},
                    BadAccountsCase{"NamelessGroup", R"({"groups":[{"password":"p"}]})", "without a name"}),
    [](const testing::TestParamInfo<BadAccountsCase> &info) { return std::string(info.param.label); });

} // namespace
