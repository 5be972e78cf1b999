/*
 * Checks connection reuse, redirects, cookies and certificate errors against a real nginx, largely
 * by what nginx wrote to its access log. The fixture starts a server for each test and gives its
 * CA file to the cache. A test makes its exchanges first and then asks for the log, saying how
 * many lines to wait for, because a line may be written after the client already has its reply.
 * Where nginx cannot be used, the tests are skipped.
 */
#include "NginxServer.h"
#include "service/HttpCache.h"

#include <gtest/gtest.h>

#include <set>

namespace {

// Every test here talks to its own nginx; the cache trusts the test CA besides the system's store.
class NginxExchange : public testing::Test {
  protected:
    void SetUp() override
    {
        // GTEST_SKIP returns from SetUp and keeps the test body from running, so no test uses a
        // cache that was not initialised.
        if (!Nginx.Problem().isEmpty())
            GTEST_SKIP() << "nginx not available: " << Nginx.Problem().toStdString();
        TwhOptions options;
        options.ExtraCaFile = Nginx.CaFile();
        Cache.Init(8, 100, options);
    }

    // The number to wait for counts the lines of all ports, not only the matching ones: after two
    // http and two https requests a caller passes 4 and gets 2 back. If the lines do not come in
    // time, the result is simply shorter.
    std::vector<NginxLogEntry> EntriesFor(int port, size_t atLeast)
    {
        std::vector<NginxLogEntry> mine;
        for (const NginxLogEntry &entry : Nginx.AccessLog(atLeast))
            if (entry.Port == port)
                mine.push_back(entry);
        return mine;
    }

    NginxServer Nginx;
    TQuvHttpCache Cache;
};

TEST_F(NginxExchange, SuccessiveRequestsShareOneConnectionAndOneHandshake)
{
    QStringList reply;
    for (int i = 0; i < 4; ++i) {
        ASSERT_EQ(Cache.Get(Nginx.HttpsBase() + "/hello", reply), 200);
        EXPECT_EQ(reply, QStringList{"hello"});
        ASSERT_EQ(Cache.Post(Nginx.HttpsBase() + "/login", {"N=x", "P=y"}, reply), 200);
        EXPECT_EQ(reply, (QStringList{"OK", "SID=x"}));
    }
    EXPECT_EQ(Cache.ConnectionCount(QStringLiteral("2:127.0.0.1:%1").arg(Nginx.HttpsPort())), 1);

    const std::vector<NginxLogEntry> entries = EntriesFor(Nginx.HttpsPort(), 8);
    ASSERT_EQ(entries.size(), 8u);
    // One shared connection shows as a constant connection number with a request counter running
    // from 1 to 8. nginx logs "." when a TLS session was not resumed, so there was no second
    // handshake that reused the first.
    for (size_t i = 0; i < entries.size(); ++i) {
        EXPECT_EQ(entries[i].Connection, entries[0].Connection) << "request " << i << " opened a new connection";
        EXPECT_EQ(entries[i].ConnectionRequests, int(i) + 1);
        EXPECT_EQ(entries[i].SessionReused, ".");
    }
}

TEST_F(NginxExchange, HttpAndHttpsOfOneHostAreTwoServers)
{
    QStringList reply;
    ASSERT_EQ(Cache.Get(Nginx.HttpBase() + "/hello", reply), 200);
    ASSERT_EQ(Cache.Get(Nginx.HttpsBase() + "/hello", reply), 200);
    // Going back and forth shows that a connection is kept while the other server is in use.
    ASSERT_EQ(Cache.Get(Nginx.HttpBase() + "/hello", reply), 200);
    ASSERT_EQ(Cache.Get(Nginx.HttpsBase() + "/hello", reply), 200);
    EXPECT_EQ(Cache.ConnectionCount(QStringLiteral("1:127.0.0.1:%1").arg(Nginx.HttpPort())), 1);
    EXPECT_EQ(Cache.ConnectionCount(QStringLiteral("2:127.0.0.1:%1").arg(Nginx.HttpsPort())), 1);
    const auto http = EntriesFor(Nginx.HttpPort(), 4);
    const auto https = EntriesFor(Nginx.HttpsPort(), 4);
    ASSERT_EQ(http.size(), 2u);
    ASSERT_EQ(https.size(), 2u);
    EXPECT_EQ(http[0].Connection, http[1].Connection);
    EXPECT_EQ(https[0].Connection, https[1].Connection);
    EXPECT_NE(http[0].Connection, https[0].Connection);
}

TEST_F(NginxExchange, ServerKeyLookupIgnoresCase)
{
    const TwhParsedURL url(Nginx.HttpsBase() + "/hello");
    const QString key = TQuvHttpCache::ServerKey(url);
    EXPECT_EQ(key, QStringLiteral("2:127.0.0.1:%1").arg(Nginx.HttpsPort()));
    QStringList reply;
    ASSERT_EQ(Cache.Get(Nginx.HttpsBase() + "/hello", reply), 200);
    EXPECT_EQ(Cache.ConnectionCount(key.toUpper()), 1);
    // A server that was never asked counts as 0 connections.
    EXPECT_EQ(Cache.ConnectionCount("2:unknown.example:1"), 0);
}

TEST_F(NginxExchange, ErrorStatusPassesThroughAndLeavesReply)
{
    QStringList reply{"before"};
    EXPECT_EQ(Cache.Get(Nginx.HttpsBase() + "/missing", reply), 404);
    EXPECT_EQ(reply, QStringList{"before"});
    EXPECT_EQ(TQuvHttpCache::StatusText(404), "HTTP_404_NotFound");
}

TEST_F(NginxExchange, RedirectWithinHttpIsFollowed)
{
    QStringList reply;
    EXPECT_EQ(Cache.Get(Nginx.HttpBase() + "/redirect", reply), 200);
    EXPECT_EQ(reply, QStringList{"hello"});
}

TEST_F(NginxExchange, PostBecomesGetAfterSeeOther)
{
    QStringList reply;
    EXPECT_EQ(Cache.Post(Nginx.HttpsBase() + "/see-other", {"a"}, reply), 200);
    EXPECT_EQ(reply, QStringList{"hello"});
    // Both requests arrive on the https port: the POST that got the 303 and the GET that followed
    // it.
    const auto entries = EntriesFor(Nginx.HttpsPort(), 2);
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].Method, "POST");
    EXPECT_EQ(entries[1].Method, "GET");
    EXPECT_EQ(entries[1].Uri, "/hello");
}

TEST_F(NginxExchange, RedirectToAnotherServerIsFollowedOverAConnectionOfItsOwn)
{
    QStringList reply;
    EXPECT_EQ(Cache.Get(Nginx.HttpBase() + "/to-https", reply), 200);
    EXPECT_EQ(reply, QStringList{"hello"});
    // Two lines are awaited in all, the 301 on the http port and the followed request; only the
    // second belongs to this port.
    EXPECT_EQ(EntriesFor(Nginx.HttpsPort(), 2).size(), 1u);
    // The pool's slot stays bound to the server that was asked.
    EXPECT_EQ(Cache.ConnectionCount(QStringLiteral("1:127.0.0.1:%1").arg(Nginx.HttpPort())), 1);
    EXPECT_EQ(Cache.ConnectionCount(QStringLiteral("2:127.0.0.1:%1").arg(Nginx.HttpsPort())), 0);
}

TEST_F(NginxExchange, PostStaysPostAfterTemporaryRedirect)
{
    QStringList reply;
    EXPECT_EQ(Cache.Post(Nginx.HttpsBase() + "/temporary", {"a"}, reply), 200);
    EXPECT_EQ(reply, (QStringList{"OK", "SID=x"}));
    const auto entries = EntriesFor(Nginx.HttpsPort(), 2);
    ASSERT_EQ(entries.size(), 2u);
    // The /login location answers any method alike, so only the log can show that the redirected
    // request was still a POST.
    EXPECT_EQ(entries[1].Method, "POST");
    EXPECT_EQ(entries[1].Uri, "/login");
}

// A POST that a 307 or 308 keeps sends its body (a password) again: only to the server that was asked.
TEST_F(NginxExchange, PostKeptByARedirectGoesToTheSameServerOnly)
{
    struct Case {
        const char *path;
        int result;
        size_t requests; // in all the servers' logs
    };
    const Case cases[] = {
        {"/same-308", 200, 2},
        {"/away-307", -12156, 1}, // another host name for the same address and port
        {"/away-308", -12156, 1}, // another scheme and port on the same host
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.path);
        // All cases share one nginx and its growing log, so this count marks where the lines of
        // the current case begin.
        const size_t before = Nginx.AccessLog().size();
        QStringList reply{"before"};
        EXPECT_EQ(Cache.Post(Nginx.HttpBase() + c.path, {"N=x", "P=secret"}, reply), c.result);
        // Two lines are awaited even where one is expected. A forbidden second request thus gets
        // time to show up, at the cost of waiting out the retries in the refused cases. The log is
        // not filtered by port, so a request to the other server would be counted too.
        const std::vector<NginxLogEntry> entries = Nginx.AccessLog(before + 2);
        ASSERT_EQ(entries.size() - before, c.requests);
        EXPECT_EQ(entries[before].Uri, c.path);
        if (c.result < 0) {
            EXPECT_EQ(reply, QStringList{"before"});
        }
    }
}

TEST_F(NginxExchange, RedirectFromHttpsToHttpIsHandedBack)
{
    QStringList reply{"before"};
    // The step from https down to http is not taken, and the caller gets the 302 itself as an
    // ordinary status.
    EXPECT_EQ(Cache.Get(Nginx.HttpsBase() + "/to-http", reply), 302);
    EXPECT_EQ(reply, QStringList{"before"});
    EXPECT_TRUE(EntriesFor(Nginx.HttpPort(), 1).empty()) << "the http server must not be asked";
}

TEST_F(NginxExchange, EndlessRedirectsFail)
{
    QStringList reply{"before"};
    const int result = Cache.Get(Nginx.HttpBase() + "/loop", reply);
    EXPECT_EQ(result, -12156);
    EXPECT_EQ(TQuvHttpCache::StatusText(result), "#12156:WINHTTP_REDIRECT_FAILED ");
    EXPECT_EQ(reply, QStringList{"before"});
    // The first request and MaxRedirects followed ones reach the server; the redirect after those
    // gives the error.
    EXPECT_EQ(EntriesFor(Nginx.HttpPort(), 11).size(), size_t(KxWinHTTP::MaxRedirects + 1));
}

// Two connections of one session share its TLS sessions and cookies; another session shares neither.
TEST_F(NginxExchange, ConnectionsOfOneSessionShareTlsSessionsAndCookies)
{
    TwhOptions options;
    options.ExtraCaFile = Nginx.CaFile();
    // Both clients get the same options, so only the separate sessions can explain a difference
    // between them.
    KxWinHTTP client(QStringLiteral("QuvHTTP"), false, options);
    const TwhParsedURL setCookie(Nginx.HttpsBase() + "/setcookie");
    const TwhParsedURL cookie(Nginx.HttpsBase() + "/cookie");
    TwhConnect first(client.Session, setCookie);
    TwhConnect second(client.Session, cookie);
    QByteArray body;
    ASSERT_EQ(client.Get(first, setCookie, body), 200);
    ASSERT_EQ(client.Get(second, cookie, body), 200);
    // The cookie was set over the first connection and sent over the second, so it belongs to the
    // session and not to the connection.
    EXPECT_EQ(body, "QUVT=abc");

    KxWinHTTP otherClient(QStringLiteral("QuvHTTP"), false, options);
    TwhConnect third(otherClient.Session, cookie);
    ASSERT_EQ(otherClient.Get(third, cookie, body), 200);
    EXPECT_EQ(body, "");

    const auto entries = EntriesFor(Nginx.HttpsPort(), 3);
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[0].SessionReused, ".");
    // nginx logs "r" for a resumed TLS session. The connection numbers differ, so this was a new
    // connection that took up the first one's session.
    EXPECT_EQ(entries[1].SessionReused, "r") << "the second connection made a full handshake";
    EXPECT_NE(entries[1].Connection, entries[0].Connection);
    EXPECT_EQ(entries[2].SessionReused, ".");
}

struct CertificateCase {
    const char *Name;
    // A pointer to the getter rather than a URL, because the ports are not known until the fixture
    // has started nginx, after this table is built.
    QString (NginxServer::*Base)() const;
    int Result;
};

void PrintTo(const CertificateCase &c, std::ostream *os)
{
    *os << c.Name;
}

// NginxExchange already derives from testing::Test, so only the parameter interface is added;
// TestWithParam would bring in a second Test base.
class NginxCertificates : public NginxExchange, public testing::WithParamInterface<CertificateCase> {};

TEST_P(NginxCertificates, AreVerified)
{
    QStringList reply{"before"};
    // The parentheses around Nginx.*Base are needed because a call binds more tightly than the
    // member pointer operator.
    const int result = Cache.Get((Nginx.*GetParam().Base)() + "/hello", reply);
    EXPECT_EQ(result, GetParam().Result) << TQuvHttpCache::StatusText(result).toStdString();
    EXPECT_EQ(reply, QStringList{"before"});
    // The code is negated for the text: -12045 is shown as "#12045:" followed by the name for
    // 12045.
    EXPECT_EQ(TQuvHttpCache::StatusText(result),
              "#" + QString::number(-GetParam().Result) + ":" + KxWinHTTP::ErrorName(-GetParam().Result));
}

INSTANTIATE_TEST_SUITE_P(Table, NginxCertificates,
                         testing::Values(CertificateCase{"SelfSigned", &NginxServer::SelfSignedBase, -12045},
                                         CertificateCase{"Expired", &NginxServer::ExpiredBase, -12037},
                                         CertificateCase{"WrongHost", &NginxServer::WrongHostBase, -12038}),
                         [](const testing::TestParamInfo<CertificateCase> &info) {
                             return std::string(info.param.Name);
                         });

// Does without the fixture, which would add the test CA to the cache. The "good" certificate then
// fails with the same code as a self-signed one.
TEST(NginxTrust, TestCaIsNotTrustedWithoutBeingAdded)
{
    NginxServer nginx;
    if (!nginx.Problem().isEmpty())
        GTEST_SKIP() << "nginx not available: " << nginx.Problem().toStdString();
    TQuvHttpCache cache;
    cache.Init(8, 100);
    QStringList reply;
    EXPECT_EQ(cache.Get(nginx.HttpsBase() + "/hello", reply), -12045);
}

} // namespace
