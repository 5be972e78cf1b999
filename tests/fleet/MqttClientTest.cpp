#include "FleetTestSupport.h"
#include "MosquittoBroker.h"

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {

const QString Topic = QStringLiteral("plant/hall1-07/status");

TMqttOptions ClientOptions(const QString &url)
{
    TMqttOptions options;
    options.Broker = *ParseBrokerUrl(url, nullptr);
    return options;
}

} // namespace

// An unchanged message goes out again from the network thread alone, and a newer one takes its place in the repeats.
TEST(MqttClient, RepeatsTheLastMessageUntilReplaced)
{
    MosquittoBroker broker;
    if (!broker.Problem().isEmpty())
        GTEST_SKIP() << broker.Problem().toStdString();
    TMqttClient client(ClientOptions(broker.Url()));
    ASSERT_TRUE(client.Start()) << client.Problem().toStdString();
    TopicWatcher watcher(broker.Url(), {Topic});
    ASSERT_TRUE(watcher.WaitConnected());
    ASSERT_TRUE(WaitFor([&] { return client.IsConnected(); }));

    ASSERT_TRUE(client.PublishRepeating(Topic, "first", 100ms));
    ASSERT_EQ(watcher.Next(Topic, 0), "first");
    // Nothing here runs the client's own thread's events: the repeats need none.
    QThread::msleep(400);
    EXPECT_TRUE(WaitFor([&] { return watcher.On(Topic).size() >= 3; }, 200)) << "no repeats in 400 ms of 100 ms steps";
    for (const SeenMessage &message : watcher.On(Topic))
        EXPECT_EQ(message.Payload, "first");

    ASSERT_TRUE(client.PublishRepeating(Topic, "second", 100ms));
    const size_t before = watcher.On(Topic).size();
    ASSERT_EQ(watcher.Next(Topic, before), "second");
    ASSERT_EQ(watcher.Next(Topic, before + 1, 2000), "second") << "the newer message is not the one repeated";

    // The repeat is retained: a client that comes later gets it from the broker.
    TopicWatcher late(broker.Url(), {Topic});
    ASSERT_TRUE(late.WaitConnected());
    EXPECT_EQ(late.Next(Topic, 0), "second");
}

// Stop never waits for a broker that does not answer: a connection still being made is dropped at once. On an
// answering broker the final message goes out before the disconnect, as quickly.
TEST(MqttClient, StopsAtOnceWhateverTheBroker)
{
    MosquittoBroker broker;
    if (!broker.Problem().isEmpty())
        GTEST_SKIP() << broker.Problem().toStdString();
    const SilentListener dropsSyn(true);
    const SilentListener neverAnswers(false);
    ASSERT_TRUE(dropsSyn.Listening() && neverAnswers.Listening());
    TopicWatcher watcher(broker.Url(), {Topic});
    ASSERT_TRUE(watcher.WaitConnected());
    struct TCase {
        const char *Name;
        QString Url;
        bool Answers;
    };
    const std::vector<TCase> cases{{"answering broker", broker.Url(), true},
                                   {"broker dropping the SYN", dropsSyn.Url(), false},
                                   {"broker never answering CONNECT", neverAnswers.Url(), false}};
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Name);
        TMqttClient client(ClientOptions(c.Url));
        ASSERT_TRUE(client.Start()) << client.Problem().toStdString();
        if (c.Answers) {
            ASSERT_TRUE(WaitFor([&] { return client.IsConnected(); }));
        } else {
            QThread::msleep(300); // the connection is under way
        }
        const size_t before = watcher.On(Topic).size();
        QElapsedTimer stopping;
        stopping.start();
        client.Stop(TMqttMessage{Topic, c.Name, true});
        EXPECT_LT(stopping.elapsed(), 250);
        if (c.Answers) {
            EXPECT_EQ(watcher.Next(Topic, before), QByteArray(c.Name));
        }
    }
}
