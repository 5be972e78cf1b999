/*
 * Sends several threads through one TQuvHttpCache to check that its connections are limited,
 * reused and share cookies. HoldingServer counts a /hold request in Held and then blocks it on
 * Gate, so a test can wait until the slots are busy, look at the cache in that state and release
 * as many permits as it has holders. Base builds the request URLs, and Key the text by which
 * ConnectionCount looks the server up.
 */
#include "WaitFor.h"
#include "service/HttpCache.h"

#include <httplib.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <semaphore>
#include <thread>

namespace {

using namespace std::chrono_literals;

// An in-process HTTP server whose /hold requests wait until the test lets them go, so that slots stay busy.
class HoldingServer {
  public:
    HoldingServer()
    {
        // httplib ties up a worker for as long as a connection is kept alive, so the pool must be
        // larger than the 8 connections a test may hold open. The server takes ownership of the
        // pool.
        Server.new_task_queue = [] { return new httplib::ThreadPool(32); };
        // With generous keep-alive limits the server does not close a connection in the middle of
        // a test and so disturb the counts.
        Server.set_keep_alive_max_count(100000);
        Server.set_keep_alive_timeout(300);
        Server.Get("/hold", [this](const httplib::Request &, httplib::Response &res) {
            // Counted before blocking; otherwise a test waiting for Held would never see a request
            // that is being held.
            ++Held;
            Gate.acquire();
            res.set_content("held", "text/plain");
        });
        Server.Get("/quick", [this](const httplib::Request &, httplib::Response &res) {
            ++Quick;
            res.set_content("quick", "text/plain");
        });
        Server.Get("/setcookie", [](const httplib::Request &, httplib::Response &res) {
            res.set_header("Set-Cookie", "QUVT=abc; Path=/");
            res.set_content("set", "text/plain");
        });
        Server.Get("/cookie", [](const httplib::Request &req, httplib::Response &res) {
            res.set_content(req.get_header_value("Cookie"), "text/plain");
        });
        Port = Server.bind_to_any_port("127.0.0.1");
        Listener = std::thread([this] { Server.listen_after_bind(); });
        while (!Server.is_running())
            std::this_thread::sleep_for(5ms);
    }
    ~HoldingServer()
    {
        // Handlers still blocked must be let go first, because the listener thread joined below
        // ends only after the pool's workers have finished.
        Gate.release(64);
        Server.stop();
        Listener.join();
    }

    QString Base() const { return QStringLiteral("http://127.0.0.1:%1").arg(Port); }
    QString Key() const { return QStringLiteral("1:127.0.0.1:%1").arg(Port); }

    std::atomic<int> Held{0};
    std::atomic<int> Quick{0};
    std::counting_semaphore<64> Gate{0};

  private:
    httplib::Server Server;
    int Port = 0;
    std::thread Listener;
};

TEST(HttpCacheConcurrency, NinthCallerWaitsForAFreeSlot)
{
    HoldingServer server;
    TQuvHttpCache cache;
    cache.Init(8, 20);

    std::atomic<int> held200{0};
    std::vector<std::thread> holders;
    for (int i = 0; i < 8; ++i)
        holders.emplace_back([&] {
            QStringList reply;
            if (cache.Get(server.Base() + "/hold", reply) == 200 && reply == QStringList{"held"})
                ++held200;
        });
    ASSERT_TRUE(WaitFor([&] { return server.Held >= 8; }, 10000));
    EXPECT_EQ(cache.ConnectionCount(server.Key()), 8);

    std::atomic<int> ninthResult{0};
    std::thread ninth([&] {
        QStringList reply;
        ninthResult = cache.Get(server.Base() + "/quick", reply);
    });
    // That something does not happen cannot be waited for, so the ninth caller gets 300 ms in
    // which it could wrongly run. Its result stays 0 until Get returns.
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(ninthResult, 0) << "the ninth exchange ran while 8 were busy";
    EXPECT_EQ(server.Quick, 0);

    // One permit ends one held exchange, whose slot goes to the ninth caller; the 7 released later
    // free the other holders.
    server.Gate.release(1);
    ASSERT_TRUE(WaitFor([&] { return server.Quick >= 1; }, 10000));
    ninth.join();
    EXPECT_EQ(ninthResult, 200);
    EXPECT_EQ(cache.ConnectionCount(server.Key()), 8) << "the ninth caller must reuse a released slot";

    server.Gate.release(7);
    for (std::thread &t : holders)
        t.join();
    EXPECT_EQ(held200, 8);
}

TEST(HttpCacheConcurrency, CookieSetThroughOneSlotIsSentThroughAnother)
{
    HoldingServer server;
    TQuvHttpCache cache;
    cache.Init(8, 20);

    // Slot 0 stays busy, so the cookie arrives through slot 1.
    std::thread holder([&] {
        QStringList reply;
        cache.Get(server.Base() + "/hold", reply);
    });
    ASSERT_TRUE(WaitFor([&] { return server.Held >= 1; }, 10000));
    QStringList reply;
    ASSERT_EQ(cache.Get(server.Base() + "/setcookie", reply), 200);
    EXPECT_EQ(cache.ConnectionCount(server.Key()), 2);
    // Let go and joined before the next request, so that both slots are idle when it chooses one.
    server.Gate.release(1);
    holder.join();

    // Both idle now: the first slot is taken again, and it carries the cookie.
    ASSERT_EQ(cache.Get(server.Base() + "/cookie", reply), 200);
    EXPECT_EQ(reply, QStringList{"QUVT=abc"});
    EXPECT_EQ(cache.ConnectionCount(server.Key()), 2);
}

TEST(HttpCacheConcurrency, ManyThreadsManyExchanges)
{
    HoldingServer server;
    TQuvHttpCache cache;
    // Six threads compete for 3 slots, so callers have to wait and take over one another's
    // connections. All 6 x 25 = 150 exchanges must succeed.
    cache.Init(3, 5);
    std::atomic<int> ok{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 6; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 25; ++i) {
                QStringList reply;
                if (cache.Get(server.Base() + "/quick", reply) == 200 && reply == QStringList{"quick"})
                    ++ok;
            }
        });
    for (std::thread &t : threads)
        t.join();
    EXPECT_EQ(ok, 150);
    // An upper bound only, since exchanges that happen not to overlap need fewer slots.
    EXPECT_LE(cache.ConnectionCount(server.Key()), 3);
}

} // namespace
