/*
 * Drives KxWinHTTP and TQuvHttpCache against canned replies and checks the result code, the data
 * handed back and the request bytes that arrived. GetOnce performs a single GET with a new client,
 * and a parameter table feeds it odd, malformed and cut-short replies. The later tests cover a
 * refused port, a silent server and URLs that are turned down, then the form of the request and
 * the way the cache turns bytes into lines. Many output arguments start with a marker value, so
 * that a failed exchange which changed them would show.
 */
#include "CannedReplyServer.h"
#include "FreePort.h"
#include "service/HttpCache.h"
#include "service/WinHttpClient.h"

#include <gtest/gtest.h>

namespace {

QString BaseOf(int port)
{
    return QStringLiteral("http://127.0.0.1:%1").arg(port);
}

// GET through a fresh client and connection; the result code and what landed in the body.
struct Outcome {
    int Result;
    QByteArray Body;
};

Outcome GetOnce(const QString &url, TwhOptions options = {})
{
    // The connection is made from client.Session, so the client is declared first and outlives it.
    KxWinHTTP client(QStringLiteral("QuvHTTP"), false, std::move(options));
    const TwhParsedURL parsed(url);
    TwhConnect connection(client.Session, parsed);
    Outcome outcome{0, "untouched"};
    outcome.Result = client.Get(connection, parsed, outcome.Body);
    return outcome;
}

struct ReplyCase {
    const char *Name;
    QByteArray Reply;
    int Result;
    QByteArray Body; // expected body when Result > 0
};

// GoogleTest finds this overload by argument lookup and prints the case's name instead of dumping
// the struct's bytes.
void PrintTo(const ReplyCase &c, std::ostream *os)
{
    *os << c.Name;
}

class OddReplies : public testing::TestWithParam<ReplyCase> {};

TEST_P(OddReplies, EndInAResultCode)
{
    const ReplyCase &c = GetParam();
    CannedReplyServer server(c.Reply);
    ASSERT_NE(server.Port(), 0);
    const Outcome outcome = GetOnce(BaseOf(server.Port()) + "/x");
    EXPECT_EQ(outcome.Result, c.Result) << KxWinHTTP::StatusText(outcome.Result).toStdString();
    // The sign of the code decides: a 503 is positive, so its body is handed over, while a
    // negative code must leave the marker in place.
    EXPECT_EQ(outcome.Body, c.Result > 0 ? c.Body : QByteArray("untouched"));
}

// A body of 8192 bytes is tried with and without an announced length; 20000 bytes make two such
// blocks and a rest of 3616.
const QByteArray Bytes8192(8192, 'x');
const QByteArray Bytes20000(20000, 'y');

// At this level a short body is no error: 40 of 100 announced bytes still give 200, whereas the
// cache's Post answers a cut-off reply with -12030. A head that breaks off after its status line
// also counts as 200, with an empty body. The chunked case joins chunks of 5 and 6 bytes into the
// 11 of "hello world". An empty Reply makes the server close without sending anything.
INSTANTIATE_TEST_SUITE_P(
    Table, OddReplies,
    testing::Values(
        ReplyCase{"NoContentLength", "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n" + Bytes20000, 200, Bytes20000},
        ReplyCase{"Exactly8192NoLength", "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n" + Bytes8192, 200, Bytes8192},
        ReplyCase{"Exactly8192WithLength", "HTTP/1.1 200 OK\r\nContent-Length: 8192\r\n\r\n" + Bytes8192, 200,
                  Bytes8192},
        ReplyCase{"Chunked",
                  "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n6\r\n world\r\n0\r\n\r\n", 200,
                  "hello world"},
        ReplyCase{"CutShortBeforeContentLength", "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n" + QByteArray(40, 'z'),
                  200, QByteArray(40, 'z')},
        ReplyCase{"CutShortErrorStatus", "HTTP/1.1 503 Busy\r\nContent-Length: 50\r\n\r\nbusy", 503, "busy"},
        ReplyCase{"EmptyBodyWithLength", "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n", 200, ""},
        ReplyCase{"NotHttp", "SSH-2.0-OpenSSH_9.2\r\n\r\n", -12152, ""},
        ReplyCase{"ClosedWithoutReply", "", -12030, ""},
        ReplyCase{"HeadCutShort", "HTTP/1.1 200 OK\r\nContent-Le", 200, ""},
        ReplyCase{"UnknownHttpVersion", "HTTP/7.0 200 OK\r\n\r\n", -12152, ""}),
    [](const testing::TestParamInfo<ReplyCase> &info) { return std::string(info.param.Name); });

TEST(ClientFaults, RefusedConnection)
{
    // The port has been closed again, so nothing listens there and the connect is refused.
    const int port = FreeLocalPort();
    const Outcome outcome = GetOnce(BaseOf(port) + "/x");
    EXPECT_EQ(outcome.Result, -12029);
    EXPECT_EQ(KxWinHTTP::StatusText(outcome.Result), "#12029:WINHTTP_CANNOT_CONNECT ");
    EXPECT_EQ(outcome.Body, "untouched");
}

TEST(ClientFaults, ServerThatNeverAnswersTimesOut)
{
    // The kernel completes the connect through the listen backlog, so the client gets as far as
    // waiting for a reply; the 1 second set below keeps that wait short.
    CannedReplyServer silent({}, CannedReplyServer::NeverAnswer);
    ASSERT_NE(silent.Port(), 0);
    TwhOptions quick;
    quick.LowSpeedTimeSec = 1;
    const Outcome outcome = GetOnce(BaseOf(silent.Port()) + "/x", quick);
    EXPECT_EQ(outcome.Result, -12002);
    EXPECT_EQ(KxWinHTTP::StatusText(outcome.Result), "#12002:WINHTTP_TIMEOUT ");
}

TEST(ClientFaults, UrlThatCannotBeSplitMakesNoTraffic)
{
    CannedReplyServer server("HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n");
    KxWinHTTP client(QStringLiteral("QuvHTTP"), false);
    const TwhParsedURL good(BaseOf(server.Port()) + "/x");
    TwhConnect connection(client.Session, good);
    // The good URL serves only to build the connection. This one differs from it in its path of
    // 300 characters, and Get must turn it down before it sends anything.
    const TwhParsedURL bad(BaseOf(server.Port()) + "/" + QString(300, 'p'));
    QByteArray body = "untouched";
    EXPECT_EQ(client.Get(connection, bad, body), -12005);
    EXPECT_EQ(body, "untouched");
    EXPECT_TRUE(server.LastRequest().isEmpty());

    TQuvHttpCache cache;
    cache.Init(8, 100);
    QStringList reply{"kept"};
    // The cache reports a scheme it does not handle with the same -12005, and leaves the caller's
    // lines alone.
    EXPECT_EQ(cache.Get("ftp://127.0.0.1/x", reply), -12005);
    EXPECT_EQ(reply, QStringList{"kept"});
}

TEST(ClientRequests, PostContentTypeOnlyWhenGiven)
{
    const QByteArray ok = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok";
    struct Case {
        QByteArray ContentType;
        bool HeaderExpected;
    };
    // Each case gets its own server, so LastRequest can hold no bytes from the case before.
    for (const Case &c : {Case{"", false}, Case{"text/plain", true}}) {
        CannedReplyServer server(ok);
        KxWinHTTP client(QStringLiteral("QuvHTTP"), false);
        const TwhParsedURL url(BaseOf(server.Port()) + "/exlog");
        TwhConnect connection(client.Session, url);
        QByteArray reply;
        ASSERT_EQ(client.Post(connection, url, c.ContentType, "QUV=1\r\n", reply), 200);
        EXPECT_EQ(reply, "ok");
        const QByteArray request = server.LastRequest();
        EXPECT_TRUE(request.startsWith("POST /exlog HTTP/1.1\r\n")) << request.toStdString();
        // Lower-casing finds the header in any spelling, so the empty case also shows that no
        // default type was added.
        EXPECT_EQ(request.toLower().contains("content-type"), c.HeaderExpected) << request.toStdString();
        EXPECT_EQ(request.contains("\r\nContent-Type:text/plain\r\n"), c.HeaderExpected) << request.toStdString();
        EXPECT_TRUE(request.endsWith("\r\n\r\nQUV=1\r\n")) << request.toStdString();
        // The server sends no interim "100 Continue", so a client that asked for one would hold
        // back its body while it waited.
        EXPECT_FALSE(request.toLower().contains("expect:"));
    }
}

TEST(ClientRequests, RequestTargetKeepsEscapesAndAsksForNoCachedCopy)
{
    CannedReplyServer server("HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n");
    QStringList reply;
    TQuvHttpCache cache;
    cache.Init(8, 100);
    // Decoding %26 to "&" would split the SID value into two parameters, so the escapes must reach
    // the server unchanged.
    ASSERT_EQ(cache.Get(BaseOf(server.Port()) + "/group?SID=a%2Bb%26c&OP=GetInfo", reply), 200);
    const QByteArray request = server.LastRequest();
    EXPECT_TRUE(request.startsWith("GET /group?SID=a%2Bb%26c&OP=GetInfo HTTP/1.1\r\n")) << request.toStdString();
    EXPECT_TRUE(request.contains("\r\nUser-Agent: QuvHTTP\r\n")) << request.toStdString();
    EXPECT_TRUE(request.contains("\r\nCache-Control:no-cache\r\n"));
    EXPECT_TRUE(request.contains("\r\nPragma:no-cache\r\n"));
}

TEST(CacheLines, RequestBodyIsCrLfTerminatedUtf8)
{
    CannedReplyServer server("HTTP/1.1 200 OK\r\nContent-Length: 8\r\n\r\nOK\nSID=x");
    TQuvHttpCache cache;
    cache.Init(8, 100);
    // The old line must be replaced, not added to. The reply separates its lines with a bare LF,
    // while requests end every line, the last included, with CR LF.
    QStringList reply{"old"};
    ASSERT_EQ(cache.Post(BaseOf(server.Port()) + "/login", {"a", "b"}, reply), 200);
    EXPECT_TRUE(server.LastRequest().endsWith("\r\n\r\na\r\nb\r\n")) << server.LastRequest().toStdString();
    EXPECT_EQ(reply, (QStringList{"OK", "SID=x"}));

    CannedReplyServer utf8("HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n");
    ASSERT_EQ(cache.Post(BaseOf(utf8.Port()) + "/login", {"N=\u8bbe\u5907", "P=\u00e4"}, reply), 200);
    EXPECT_TRUE(utf8.LastRequest().endsWith("\r\n\r\nN=\xe8\xae\xbe\xe5\xa4\x87\r\nP=\xc3\xa4\r\n"));
    // An empty body clears the two lines left by the first exchange.
    EXPECT_TRUE(reply.isEmpty());
}

TEST(CacheLines, BytesThatAreNotUtf8StillGiveLines)
{
    CannedReplyServer server("HTTP/1.1 200 OK\r\nConnection: close\r\n\r\nOK\r\n\xff\xfe\x80 bad\r\n\xc3");
    TQuvHttpCache cache;
    cache.Init(8, 100);
    QStringList reply;
    ASSERT_EQ(cache.Get(BaseOf(server.Port()) + "/x", reply), 200);
    // An ASSERT, because the index accesses below need the lines to exist. The third line is a
    // lone \xc3, the start of an unfinished UTF-8 sequence with no line end, and it still counts.
    ASSERT_EQ(reply.size(), 3);
    EXPECT_EQ(reply[0], "OK");
    // Only the tail is compared, which leaves open how the three invalid bytes before it are
    // shown.
    EXPECT_TRUE(reply[1].endsWith(" bad"));
}

TEST(CacheLines, ErrorStatusLeavesReplyUntouched)
{
    CannedReplyServer server("HTTP/1.1 404 Not Found\r\nContent-Length: 9\r\n\r\nnot found");
    TQuvHttpCache cache;
    cache.Init(8, 100);
    QStringList reply{"before"};
    // Unlike KxWinHTTP::Get, which hands over the body of a 503, the cache keeps an error page
    // away from the caller's list.
    EXPECT_EQ(cache.Get(BaseOf(server.Port()) + "/x", reply), 404);
    EXPECT_EQ(reply, QStringList{"before"});
}

} // namespace
