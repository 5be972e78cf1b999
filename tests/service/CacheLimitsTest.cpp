// The line-oriented exchanges refuse replies that are cut short, too large or too slow.
#include "CannedReplyServer.h"
#include "service/HttpCache.h"

#include <gtest/gtest.h>

#include <chrono>

namespace {

QString UrlOf(const CannedReplyServer &server)
{
    return QStringLiteral("http://127.0.0.1:%1/login").arg(server.Port());
}

// Reply holds the raw bytes from status line to body, and Result the code Post must return for
// them. Name becomes part of the generated test name, so it must be unique and made of letters,
// digits and underscores.
struct LimitCase {
    const char *Name;
    QByteArray Reply;
    int Result;
};

class CacheReplyLimits : public testing::TestWithParam<LimitCase> {};

TEST_P(CacheReplyLimits, FailWithTheClientsCode)
{
    CannedReplyServer server(GetParam().Reply);
    TQuvHttpCache cache;
    cache.Init(8, 100);
    QStringList reply{"kept"};
    EXPECT_EQ(cache.Post(UrlOf(server), {"N=a"}, reply), GetParam().Result);
    EXPECT_EQ(reply, QStringList{"kept"});
}

// The 4 bytes of "OK\r\n" plus MaxReplyBytes + 10 make a body 14 bytes over the cap.
const QByteArray BigLines = QByteArray("OK\r\n") + QByteArray(TQuvHttpCache::MaxReplyBytes + 10, 'x');

// AnnouncedBeyondCap sends just 7 body bytes, so -12152 instead of the -12030 of a cut-off reply
// shows that the announced length decided. The chunked case packs BigLines into one chunk, whose
// size the protocol wants in hexadecimal.
INSTANTIATE_TEST_SUITE_P(
    Table, CacheReplyLimits,
    testing::Values(
        LimitCase{"CutShortOfContentLength", "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nOK\r\nABCDEF", -12030},
        LimitCase{"AnnouncedBeyondCap", "HTTP/1.1 200 OK\r\nContent-Length: 1000000000\r\n\r\nOK\r\nSID", -12152},
        LimitCase{"BeyondCapWithoutLength", "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n" + BigLines, -12152},
        LimitCase{"BeyondCapChunked",
                  "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n" + QByteArray::number(BigLines.size(), 16) +
                      "\r\n" + BigLines + "\r\n0\r\n\r\n",
                  -12152}),
    [](const testing::TestParamInfo<LimitCase> &info) { return std::string(info.param.Name); });

TEST(CacheReplyLimits, ReplyAtTheCapStillCounts)
{
    // 4 + (MaxReplyBytes - 4) lands on the cap itself, the largest body still accepted.
    const QByteArray body = QByteArray("OK\r\n") + QByteArray(TQuvHttpCache::MaxReplyBytes - 4, 'x');
    CannedReplyServer server("HTTP/1.1 200 OK\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" +
                             body);
    TQuvHttpCache cache;
    cache.Init(8, 100);
    QStringList reply;
    ASSERT_EQ(cache.Post(UrlOf(server), {"N=a"}, reply), 200);
    EXPECT_EQ(reply.value(0), "OK");
}

TEST(CacheTimeLimit, TricklingReplyEndsWithTimeOutAtTheLimit)
{
    // Head and body are 240 bytes, so at 250 ms a byte the full reply would take about a minute.
    CannedReplyServer server("HTTP/1.1 200 OK\r\nContent-Length: 200\r\n\r\n" + QByteArray(200, 'x'),
                             CannedReplyServer::Trickle);
    TQuvHttpCache cache;
    cache.Init(8, 100);
    cache.SetExchangeTimeLimit(2);
    QStringList reply;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(cache.Post(UrlOf(server), {"N=a"}, reply), -12002);
    const auto took = std::chrono::steady_clock::now() - start;
    // The lower bound rules out an early failure that happens to give the same code; it leaves 100
    // ms of slack below the 2 seconds.
    EXPECT_GE(took, std::chrono::milliseconds(1900));
    EXPECT_LT(took, std::chrono::seconds(10));
}

TEST(CacheAbort, AbortEndsAnExchangeUnderWay)
{
    CannedReplyServer server("HTTP/1.1 200 OK\r\nContent-Length: 200\r\n\r\n" + QByteArray(200, 'x'),
                             CannedReplyServer::Trickle);
    TQuvHttpCache cache;
    cache.Init(8, 100);
    // After 500 ms the exchange has begun and only a few of its 240 bytes have arrived.
    std::thread aborter([&cache] {
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        cache.AbortAll();
    });
    QStringList reply;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_LT(cache.Post(UrlOf(server), {"N=a"}, reply), 0);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
    // A std::thread destroyed unjoined ends the process. The checks above are EXPECT, not ASSERT,
    // so a failure still reaches this join.
    aborter.join();
}

} // namespace
