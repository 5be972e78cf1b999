/*
 * Runs TMqttRelayClient, whose MQTT connection is held by a separate helper process, against a
 * real broker. The fixture starts the broker and a TopicWatcher on plant/#, a second client that
 * sees what really reaches the broker. Each test that connects compares the relay client's signals
 * and state with what the watcher received, and the last one checks starts that must fail.
 */
#include "FleetTestSupport.h"
#include "MosquittoBroker.h"
#include "fleet/MqttRelayClient.h"

#include <gtest/gtest.h>

#include <csignal>

using namespace std::chrono_literals;

namespace {

const QString Online = QStringLiteral("plant/hall1-07/online");
const QString Status = QStringLiteral("plant/hall1-07/status");
const QString Command = QStringLiteral("plant/hall1-07/cmd");

// Will and birth are retained messages on the same topic, so the broker's last value there tells
// whether the client is connected: "1" after a connect, "0" after a lost connection.
TMqttOptions RelayOptions(const MosquittoBroker &broker)
{
    TMqttOptions options;
    options.Broker = *ParseBrokerUrl(broker.Url(), nullptr);
    options.ClientId = QStringLiteral("relay-test");
    // Equal limits fix the wait between attempts at one second, which keeps the reconnect test
    // short.
    options.RetryMinSeconds = 1;
    options.RetryMaxSeconds = 1;
    options.Will = TMqttMessage{Online, "0", true};
    options.Birth = TMqttMessage{Online, "1", true};
    options.Subscriptions = QStringList{Command};
    return options;
}

// Signal 0 delivers nothing and only asks whether the process exists. An ended child that nobody
// has waited for still exists, so this turns true only once the helper has also been reaped.
bool ProcessGone(qint64 pid)
{
    return ::kill(pid_t(pid), 0) != 0;
}

class MqttRelayTest : public ::testing::Test {
  protected:
    void SetUp() override
    {
        // A skip or a fatal failure in SetUp keeps the test body from running, so the bodies can
        // rely on a connected watcher.
        if (!broker.Problem().isEmpty())
            GTEST_SKIP() << broker.Problem().toStdString();
        watcher = std::make_unique<TopicWatcher>(broker.Url(), QStringList{QStringLiteral("plant/#")});
        ASSERT_TRUE(watcher->WaitConnected());
    }

    // Declared before the watcher and so destroyed after it: the watcher's connection ends while
    // the broker still runs.
    MosquittoBroker broker;
    std::unique_ptr<TopicWatcher> watcher;
};

} // namespace

// The connection lives in the helper: its birth, publishes, repeats (with this thread idle), commands both ways, and
// an orderly stop that says offline and ends the helper.
TEST_F(MqttRelayTest, CarriesTheConnectionThroughTheHelper)
{
    TMqttRelayClient client(RelayOptions(broker), QStringLiteral(FLEET_LINK_HELPER_PATH));
    // The handlers are attached before Start, so the first connection cannot be missed.
    int connected = 0;
    QObject::connect(&client, &TMqttConnection::Connected, [&] { ++connected; });
    std::vector<SeenMessage> messages;
    QObject::connect(&client, &TMqttConnection::MessageReceived,
                     [&](const QString &topic, const QByteArray &payload, bool retained) {
                         messages.push_back({topic, payload, retained});
                     });
    ASSERT_TRUE(client.Start()) << client.Problem().toStdString();
    const qint64 helper = client.HelperPid();
    ASSERT_GT(helper, 0);
    ASSERT_TRUE(WaitUntil([&] { return client.IsConnected(); })) << client.Problem().toStdString();
    EXPECT_EQ(connected, 1);
    EXPECT_EQ(watcher->Next(Online), "1");

    ASSERT_TRUE(client.PublishRepeating(Status, "shown", 100ms));
    ASSERT_EQ(watcher->Next(Status), "shown");
    // This thread runs no events meanwhile: the helper repeats by itself.
    QThread::msleep(400);
    // Steps of 100 ms leave room for about four repeats in the 400 ms; asking for three messages,
    // the first included, leaves slack for a busy machine.
    EXPECT_TRUE(WaitUntil([&] { return watcher->On(Status).size() >= 3; }, 200)) << "no repeats";

    // A large command arrives whole, and a large reply goes out whole.
    const QByteArray large(1 << 20, 'x');
    // 1 << 20 is 1048576 bytes, far more than one read or write is likely to carry, so both
    // directions have to put pieces together.
    ASSERT_TRUE(watcher->Publish(Command, large));
    ASSERT_TRUE(WaitUntil([&] { return !messages.empty(); }));
    EXPECT_EQ(messages[0].Topic, Command);
    EXPECT_EQ(messages[0].Payload, large);
    const QString screenshot = QStringLiteral("plant/hall1-07/screenshot");
    ASSERT_TRUE(client.Publish(screenshot, large, false));
    EXPECT_EQ(watcher->Next(screenshot), large);

    // An orderly MQTT disconnect makes the broker discard the will, so the offline message has to
    // be handed to Stop to be published.
    client.Stop(TMqttMessage{Online, "0", true});
    EXPECT_FALSE(client.IsConnected());
    // Index 1 is the second message on the topic; index 0 was the birth "1".
    EXPECT_EQ(watcher->Next(Online, 1), "0");
    EXPECT_TRUE(WaitUntil([&] { return ProcessGone(helper); }, 3000)) << "the helper still runs";
    EXPECT_FALSE(client.Publish(Status, "late", true));
}

// A helper that dies is reported, its will goes out, and a new one connects again.
TEST_F(MqttRelayTest, AHelperThatDiesIsStartedAgain)
{
    TMqttRelayClient client(RelayOptions(broker), QStringLiteral(FLEET_LINK_HELPER_PATH));
    int connected = 0;
    int disconnected = 0;
    QObject::connect(&client, &TMqttConnection::Connected, [&] { ++connected; });
    QObject::connect(&client, &TMqttConnection::Disconnected, [&] { ++disconnected; });
    ASSERT_TRUE(client.Start()) << client.Problem().toStdString();
    ASSERT_TRUE(WaitUntil([&] { return client.IsConnected(); }));
    const qint64 first = client.HelperPid();

    ::kill(pid_t(first), SIGKILL);
    // SIGKILL leaves the helper no time for an MQTT disconnect, which is why the broker publishes
    // the will.
    ASSERT_TRUE(WaitUntil([&] { return disconnected > 0; }));
    EXPECT_FALSE(client.IsConnected());
    EXPECT_EQ(watcher->Next(Online, 1), "0") << "no will from the dead helper's connection";
    // One connection from the first helper and one from its successor; the new process id below
    // shows that it is another process.
    ASSERT_TRUE(WaitUntil([&] { return connected == 2; })) << client.Problem().toStdString();
    EXPECT_NE(client.HelperPid(), first);
    EXPECT_TRUE(client.Publish(Status, "after", true));
    EXPECT_EQ(watcher->Next(Status), "after");
}

// Options that cannot work, and a helper that is not there, fail the start with the reason and leave nothing running.
TEST_F(MqttRelayTest, AStartThatCannotWorkSaysWhy)
{
    struct Case {
        const char *Name;
        QString Helper;
        QString CaFile;
        QString Expected;
    };
    const Case cases[] = {
        {"missing CA file", QStringLiteral(FLEET_LINK_HELPER_PATH), QStringLiteral("/nonexistent/ca.pem"),
         QStringLiteral("CA file")},
        {"missing helper", QStringLiteral("/nonexistent/quvdesk-fleet-link"), QString(),
         QStringLiteral("cannot start")},
    };
    for (const Case &c : cases) {
        TMqttOptions options = RelayOptions(broker);
        // Only the CA case uses TLS. The other stays plain, so that the helper's path is the one
        // thing wrong with it.
        options.Broker.Tls = !c.CaFile.isEmpty();
        options.CaFile = c.CaFile;
        TMqttRelayClient client(options, c.Helper);
        EXPECT_FALSE(client.Start()) << c.Name;
        EXPECT_TRUE(client.Problem().contains(c.Expected)) << c.Name << ": " << client.Problem().toStdString();
        EXPECT_EQ(client.HelperPid(), 0) << c.Name;
    }
}
