#include "fleet/FleetLink.h"
#include "FleetTestSupport.h"
#include "MosquittoBroker.h"
#include "common/DebugPrint.h"

#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <algorithm>

#include <gtest/gtest.h>

namespace {

const QString Root = QStringLiteral("plant");
const QString Panel = QStringLiteral("hall1-07");

TFleetSettings LinkSettings(const MosquittoBroker &broker)
{
    TFleetSettings settings;
    settings.Mqtt.Broker = *ParseBrokerUrl(broker.Url(), nullptr);
    settings.Mqtt.ClientId = QStringLiteral("quvdesk-") + Panel;
    settings.Mqtt.RetryMinSeconds = 1;
    settings.Mqtt.RetryMaxSeconds = 2;
    settings.PanelId = Panel;
    settings.TopicRoot = Root;
    return settings;
}

QJsonObject Json(const QByteArray &bytes)
{
    return QJsonDocument::fromJson(bytes).object();
}

class FleetLinkTest : public ::testing::Test {
  protected:
    void SetUp() override
    {
        if (!broker.Problem().isEmpty())
            GTEST_SKIP() << broker.Problem().toStdString();
        panel.Now = ShownStatus();
        link = std::make_unique<TFleetLink>(LinkSettings(broker), panel);
        link->SetPssReader([] { return 42; });
        ASSERT_TRUE(link->Start()) << link->Problem().toStdString();
        watcher = std::make_unique<TopicWatcher>(broker.Url(), QStringList{Root + QStringLiteral("/#")});
        ASSERT_TRUE(watcher->WaitConnected());
        ASSERT_FALSE(watcher->Next(topics.Status()).isEmpty()) << "no status";
    }

    // Sends a command and waits for the next reply.
    QJsonObject Send(const QByteArray &payload)
    {
        const size_t before = watcher->On(topics.Reply()).size();
        EXPECT_TRUE(watcher->Publish(topics.Command(), payload));
        return Json(watcher->Next(topics.Reply(), before));
    }

    MosquittoBroker broker;
    FakePanel panel;
    std::unique_ptr<TFleetLink> link;
    std::unique_ptr<TopicWatcher> watcher;
    TFleetTopics topics{Root, Panel};
};

TEST_F(FleetLinkTest, PublishesOnlineAndRetainedStatus)
{
    EXPECT_EQ(watcher->Next(topics.Online()), QByteArray("1"));
    // A client that comes later gets both from the broker's retained store.
    TopicWatcher late(broker.Url(), {topics.Online(), topics.Status()});
    EXPECT_EQ(late.Next(topics.Online()), QByteArray("1"));
    const QJsonObject status = Json(late.Next(topics.Status()));
    EXPECT_EQ(status.value(QStringLiteral("state")).toString(), QStringLiteral("shown"));
    EXPECT_EQ(status.value(QStringLiteral("item")).toObject().value(QStringLiteral("name")).toString(),
              QStringLiteral("二号车间"));
    EXPECT_EQ(status.value(QStringLiteral("pss_mb")).toInt(), 42);
    EXPECT_TRUE(late.On(topics.Status()).front().Retained);
}

TEST_F(FleetLinkTest, EveryCommandIsCarriedOutAndAnswered)
{
    const struct {
        QByteArray payload;
        const char *call;
    } table[] = {
        {R"({"cmd":"reload","id":"r1"})", "reload"},
        {R"({"cmd":"relogin","id":"r2"})", "relogin"},
        {R"({"cmd":"run","position":1,"id":"r3"})", "run 1"},
        {R"({"cmd":"message","text":"请检查泵","id":"r4"})", "message 请检查泵"},
        {R"({"cmd":"zoom","percent":150,"id":"r5"})", "zoom 150"},
        {R"({"cmd":"screenshot","id":"r6"})", "screenshot"},
        {R"({"cmd":"display","mode":"off","id":"r7"})", "display off"},
        {R"({"cmd":"display","mode":"auto","id":"r8"})", "display auto"},
    };
    for (const auto &row : table) {
        panel.Calls.clear();
        const QJsonObject reply = Send(row.payload);
        EXPECT_TRUE(reply.value(QStringLiteral("ok")).toBool()) << row.call;
        EXPECT_EQ(reply.value(QStringLiteral("id")), Json(row.payload).value(QStringLiteral("id"))) << row.call;
        EXPECT_EQ(panel.Calls, QStringList{QString::fromUtf8(row.call)});
    }
    ASSERT_EQ(watcher->On(topics.Screenshot()).size(), 1u);
    EXPECT_EQ(watcher->On(topics.Screenshot()).front().Payload, panel.Png);
    EXPECT_FALSE(watcher->On(topics.Screenshot()).front().Retained);
}

TEST_F(FleetLinkTest, ConfigurationCommandsNeedSignaturesOrFleetRemoteConfig)
{
    const QByteArray get = R"({"cmd":"config-get","id":"g1"})";
    QJsonObject reply = Send(get);
    EXPECT_FALSE(reply.value(QStringLiteral("ok")).toBool());
    EXPECT_TRUE(reply.value(QStringLiteral("error")).toString().contains(QStringLiteral("FleetRemoteConfig=1")));
    EXPECT_TRUE(panel.Calls.isEmpty());
    EXPECT_FALSE(Json(watcher->On(topics.Status()).back().Payload).value(QStringLiteral("remote_config")).toBool());

    // Said so in the configuration, unsigned ones are taken, and what the panel found goes into the reply.
    link.reset();
    TFleetSettings settings = LinkSettings(broker);
    settings.RemoteConfig = true;
    link = std::make_unique<TFleetLink>(settings, panel);
    const size_t statuses = watcher->On(topics.Status()).size();
    ASSERT_TRUE(link->Start());
    const QJsonObject status = Json(watcher->Next(topics.Status(), statuses));
    EXPECT_TRUE(status.value(QStringLiteral("remote_config")).toBool());
    reply = Send(get);
    EXPECT_TRUE(reply.value(QStringLiteral("ok")).toBool());
    EXPECT_EQ(reply.value(QStringLiteral("effect")), QStringLiteral("test"));
    EXPECT_EQ(panel.Calls, QStringList{QStringLiteral("config-get")});
}

TEST_F(FleetLinkTest, PanelErrorsAndBusyPanelAnswerNotOk)
{
    panel.Answer = QStringLiteral("no item at position 9");
    QJsonObject reply = Send(R"({"cmd":"run","position":9,"id":1})");
    EXPECT_FALSE(reply.value(QStringLiteral("ok")).toBool());
    EXPECT_EQ(reply.value(QStringLiteral("error")).toString(), panel.Answer);
    EXPECT_EQ(reply.value(QStringLiteral("id")).toInt(), 1);

    panel.Answer.clear();
    panel.Calls.clear();
    panel.Busy = QStringLiteral("a dialog is open on the panel");
    reply = Send(R"({"cmd":"reload"})");
    EXPECT_FALSE(reply.value(QStringLiteral("ok")).toBool());
    EXPECT_EQ(reply.value(QStringLiteral("error")).toString(), panel.Busy);
    EXPECT_TRUE(panel.Calls.isEmpty());
}

TEST_F(FleetLinkTest, MalformedCommandsChangeNothing)
{
    const QByteArray table[] = {
        "",
        "not json",
        "{\"cmd\":42}",
        "{\"cmd\":\"shutdown\"}",
        "{\"cmd\":\"zoom\",\"percent\":\"x\"}",
        "{\"cmd\":\"run\",\"position\":-3}",
        QByteArray(1024 * 1024, 'A'),
        "{\"cmd\":\"message\",\"text\":\"" + QByteArray(1024 * 1024, 'x') + "\"}",
        QByteArray("\x00\xff\x01", 3),
    };
    for (const QByteArray &payload : table) {
        const QJsonObject reply = Send(payload);
        EXPECT_EQ(reply.value(QStringLiteral("ok")), QJsonValue(false)) << payload.left(40).toStdString();
        EXPECT_FALSE(reply.value(QStringLiteral("error")).toString().isEmpty());
    }
    EXPECT_TRUE(panel.Calls.isEmpty());
    // Still answering afterwards.
    EXPECT_TRUE(Send(R"({"cmd":"reload"})").value(QStringLiteral("ok")).toBool());
}

TEST_F(FleetLinkTest, ChangesArePublishedAndTheBrokerRestartBringsStatusBack)
{
    const size_t before = watcher->On(topics.Status()).size();
    panel.Now.State = QStringLiteral("waiting");
    panel.Now.Error = QStringLiteral("无法连接到服务器");
    panel.Change();
    EXPECT_EQ(Json(watcher->Next(topics.Status(), before)).value(QStringLiteral("state")).toString(),
              QStringLiteral("waiting"));

    // Nothing persists across the restart, so what comes back was published again by the link.
    ASSERT_TRUE(broker.Restart()) << broker.Problem().toStdString();
    TopicWatcher after(broker.Url(), {topics.Online(), topics.Status()});
    EXPECT_EQ(after.Next(topics.Online(), 0, 20000), QByteArray("1"));
    const QJsonObject status = Json(after.Next(topics.Status(), 0, 20000));
    EXPECT_EQ(status.value(QStringLiteral("state")).toString(), QStringLiteral("waiting"));
    EXPECT_EQ(status.value(QStringLiteral("error")).toString(), QStringLiteral("无法连接到服务器"));
}

TEST_F(FleetLinkTest, BrokerAwayAtStartIsWaitedForInTheBackground)
{
    link.reset();
    watcher.reset();
    broker.Stop();
    QElapsedTimer started;
    started.start();
    link = std::make_unique<TFleetLink>(LinkSettings(broker), panel);
    ASSERT_TRUE(link->Start()) << link->Problem().toStdString();
    EXPECT_LT(started.elapsed(), 1000) << "the start waited for the broker";

    WaitFor([] { return false; }, 1500); // a failed attempt or two
    ASSERT_TRUE(broker.Restart()) << broker.Problem().toStdString();
    TopicWatcher after(broker.Url(), {topics.Online(), topics.Status()});
    EXPECT_EQ(after.Next(topics.Online(), 0, 20000), QByteArray("1"));
    EXPECT_EQ(Json(after.Next(topics.Status(), 0, 20000)).value(QStringLiteral("state")).toString(),
              QStringLiteral("shown"));
}

TEST_F(FleetLinkTest, OrderlyEndSaysOffline)
{
    link.reset();
    EXPECT_TRUE(WaitFor([&] { return watcher->On(topics.Online()).back().Payload == "0"; }));
}

TEST_F(FleetLinkTest, RetainedCommandIsNotRunAtStartNorAfterAReconnect)
{
    // Left on the broker with the retain flag, as `mosquitto_pub -r` leaves one.
    link.reset();
    const QByteArray stale = R"({"cmd":"message","text":"stale","id":"old"})";
    ASSERT_TRUE(watcher->Publish(topics.Command(), stale, true));
    TopicWatcher check(broker.Url(), {topics.Command()});
    ASSERT_EQ(check.Next(topics.Command()), stale) << "the broker did not keep it";
    const size_t replies = watcher->On(topics.Reply()).size();
    const auto births = [&] {
        const auto online = watcher->On(topics.Online());
        return std::count_if(online.begin(), online.end(), [](const SeenMessage &m) { return m.Payload == "1"; });
    };
    const auto birthsBefore = births();

    link = std::make_unique<TFleetLink>(LinkSettings(broker), panel);
    ASSERT_TRUE(link->Start());
    const QJsonObject refused = Json(watcher->Next(topics.Reply(), replies));
    EXPECT_EQ(refused.value(QStringLiteral("id")).toString(), QStringLiteral("old"));
    EXPECT_EQ(refused.value(QStringLiteral("ok")), QJsonValue(false));
    EXPECT_TRUE(refused.value(QStringLiteral("error")).toString().contains(QStringLiteral("retained")));

    // Another client with the link's client id makes the broker end the link's connection; the link connects again
    // and is handed the retained command again.
    ASSERT_TRUE(WaitFor([&] { return births() == birthsBefore + 1; }));
    {
        TMqttOptions options;
        options.Broker = *ParseBrokerUrl(broker.Url(), nullptr);
        options.ClientId = QStringLiteral("quvdesk-") + Panel;
        TMqttClient intruder(options);
        ASSERT_TRUE(intruder.Start());
        ASSERT_TRUE(WaitFor([&] { return intruder.IsConnected(); }));
    }
    ASSERT_TRUE(WaitFor([&] { return births() == birthsBefore + 2; }, 20000)) << "the link did not reconnect";
    // The broker handed the retained command over before this one, and it was neither carried out nor answered again.
    EXPECT_TRUE(Send(R"({"cmd":"reload","id":"live"})").value(QStringLiteral("ok")).toBool());
    EXPECT_EQ(panel.Calls, QStringList{QStringLiteral("reload")});
    EXPECT_EQ(watcher->On(topics.Reply()).size(), replies + 2);
}

TEST_F(FleetLinkTest, AScreenshotFloodLeavesThePanelAnsweringWithinASecond)
{
    panel.ScreenshotMs = 100; // without a bound, 1,000 of them would hold the panel for 100 s
    const size_t replies = watcher->On(topics.Reply()).size();
    constexpr int Flood = 1000;
    for (int i = 0; i < Flood; ++i)
        ASSERT_TRUE(
            watcher->Publish(topics.Command(), QStringLiteral(R"({"cmd":"screenshot","id":%1})").arg(i).toUtf8()));
    QElapsedTimer answered;
    answered.start();
    ASSERT_TRUE(watcher->Publish(topics.Command(), R"({"cmd":"zoom","percent":120,"id":"after"})"));
    const auto replyTo = [&](const QJsonValue &id) {
        for (const SeenMessage &seen : watcher->On(topics.Reply()))
            if (Json(seen.Payload).value(QStringLiteral("id")) == id)
                return Json(seen.Payload);
        return QJsonObject();
    };
    ASSERT_TRUE(WaitFor([&] { return !replyTo(QStringLiteral("after")).isEmpty(); }, 5000));
    EXPECT_LT(answered.elapsed(), 1000);
    EXPECT_TRUE(replyTo(QStringLiteral("after")).value(QStringLiteral("ok")).toBool());

    // Every screenshot command was answered; the flood came within a second or two, so one or two were taken.
    ASSERT_TRUE(WaitFor([&] { return watcher->On(topics.Reply()).size() >= replies + Flood + 1; }));
    const qsizetype taken = panel.Calls.count(QStringLiteral("screenshot"));
    EXPECT_GE(taken, 1);
    EXPECT_LE(taken, 3);
    EXPECT_TRUE(replyTo(Flood - 1).value(QStringLiteral("error")).toString().contains(QStringLiteral("a second")));
}

TEST_F(FleetLinkTest, AFloodOfLargeMessagesIsDroppedUnreadAndThePanelAnswersAfterIt)
{
    QStringList logged;
    SetDebugPrintSink([&](const QString &line) { logged << line; });
    const size_t replies = watcher->On(topics.Reply()).size();
    const QByteArray large = "{\"cmd\":\"message\",\"text\":\"" + QByteArray(60 * 1024, 'x') + "\"}";
    for (int i = 0; i < 100; ++i)
        ASSERT_TRUE(watcher->Publish(topics.Command(), large));
    // The whole flood has arrived once a command after it is answered; within the second it is dropped too.
    ASSERT_TRUE(WaitFor([&] {
        watcher->Publish(topics.Command(), R"({"cmd":"reload","id":"after"})");
        WaitFor([] { return false; }, 300);
        for (const SeenMessage &seen : watcher->On(topics.Reply()))
            if (Json(seen.Payload).value(QStringLiteral("id")) == "after")
                return true;
        return false;
    }));
    SetDebugPrintSink({});
    // About 1 MiB a second was read: some 17 of the 6 MB, each refused for its length; the rest went unanswered.
    const size_t answered = watcher->On(topics.Reply()).size() - replies;
    EXPECT_LE(answered, 40u);
    EXPECT_GE(answered, 2u);
    EXPECT_TRUE(logged.filter(QStringLiteral("dropping them unanswered")).size() >= 1)
        << logged.join('\n').toStdString();
}

// With the administrators' key file: signed commands only, each once and while fresh.
TEST_F(FleetLinkTest, WithAKeyFileOnlyFreshSignedCommandsRunOnce)
{
    const TestAdmin admin;
    const TestAdmin stranger;
    QTemporaryDir dir;
    const QString keyFile = dir.filePath(QStringLiteral("admins.pub"));
    QFile file(keyFile);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(PublicKeyLine(admin.Pair.Public, QStringLiteral("ops")));
    file.close();
    TFleetSettings settings = LinkSettings(broker);
    settings.CommandKeyFile = keyFile;
    link = std::make_unique<TFleetLink>(settings, panel);
    ASSERT_TRUE(link->Start());
    ASSERT_TRUE(WaitFor([&] { return watcher->On(topics.Status()).size() >= 2; }));

    const QString to = topics.Command();
    const QByteArray good = admin.Sign(R"({"cmd":"message","text":"signed"})", QStringLiteral("s1"), to);
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    const struct {
        const char *what;
        QByteArray payload;
        bool ok;
    } table[] = {
        {"unsigned", R"({"cmd":"reload","id":"u"})", false},
        {"signed by a key not in the file", stranger.Sign(R"({"cmd":"reload"})", QStringLiteral("w"), to), false},
        {"ten minutes old", admin.Sign(R"({"cmd":"reload"})", QStringLiteral("o"), now - 600, to), false},
        {"signed", good, true},
        {"replayed", good, false},
    };
    for (const auto &row : table) {
        const QJsonObject reply = Send(row.payload);
        EXPECT_EQ(reply.value(QStringLiteral("ok")), QJsonValue(row.ok)) << row.what;
        EXPECT_EQ(reply.value(QStringLiteral("error")).toString().isEmpty(), row.ok) << row.what;
    }
    EXPECT_EQ(panel.Calls, QStringList{QStringLiteral("message signed")});
}

TEST_F(FleetLinkTest, AKeyFileThatCannotBeReadRefusesEveryCommand)
{
    QStringList logged;
    SetDebugPrintSink([&](const QString &line) { logged << line; });
    TFleetSettings settings = LinkSettings(broker);
    settings.CommandKeyFile = QStringLiteral("/nonexistent/admins.pub");
    link = std::make_unique<TFleetLink>(settings, panel);
    SetDebugPrintSink({});
    ASSERT_TRUE(link->Start());
    ASSERT_TRUE(WaitFor([&] { return watcher->On(topics.Status()).size() >= 2; }));
    const TestAdmin admin;
    for (const QByteArray &payload :
         {QByteArray(R"({"cmd":"reload"})"), admin.Sign(R"({"cmd":"reload"})", 1, topics.Command())}) {
        const QJsonObject reply = Send(payload);
        EXPECT_EQ(reply.value(QStringLiteral("ok")), QJsonValue(false));
        EXPECT_TRUE(reply.value(QStringLiteral("error")).toString().contains(QStringLiteral("takes no commands")));
    }
    EXPECT_TRUE(panel.Calls.isEmpty());
    ASSERT_EQ(logged.size(), 1);
    EXPECT_TRUE(logged[0].contains(QStringLiteral("/nonexistent/admins.pub"))) << logged[0].toStdString();
}

// TLS with a CA of the test's own and a user in the broker's password file.
class SecuredBrokerTest : public ::testing::Test {
  protected:
    void SetUp() override
    {
        if (!broker.Problem().isEmpty())
            GTEST_SKIP() << broker.Problem().toStdString();
    }

    // Starts a link with these credentials; true when the broker accepted it (its status arrived).
    bool Connects(const QString &caFile, const QString &password, QString *problem)
    {
        // A panel of its own each time, so that no retained status of an earlier one counts.
        const TFleetTopics topics{Root, QStringLiteral("panel-%1").arg(++panels)};
        TFleetSettings settings = LinkSettings(broker);
        settings.PanelId = topics.Panel;
        settings.Mqtt.CaFile = caFile;
        settings.Mqtt.User = QStringLiteral("panel");
        settings.Mqtt.Password = password;
        FakePanel panel;
        panel.Now = ShownStatus();
        TFleetLink link(settings, panel);
        if (!link.Start()) {
            *problem = link.Problem();
            return false;
        }
        TopicWatcher watcher(broker.Url(), {topics.Status()}, broker.CaFile(), QStringLiteral("panel"),
                             QStringLiteral("Pump-Station-7"));
        const bool arrived = !watcher.Next(topics.Status(), 0, 4000).isEmpty();
        *problem = link.Problem();
        return arrived;
    }

    MosquittoBroker broker{{true, QStringLiteral("panel"), QStringLiteral("Pump-Station-7")}};
    int panels = 0;
};

TEST_F(SecuredBrokerTest, ConnectsOnlyWithTrustAndPassword)
{
    QString problem;
    EXPECT_TRUE(Connects(broker.CaFile(), QStringLiteral("Pump-Station-7"), &problem)) << problem.toStdString();
    EXPECT_FALSE(Connects(broker.CaFile(), QStringLiteral("wrong"), &problem));
    EXPECT_TRUE(problem.contains(QStringLiteral("not authori"), Qt::CaseInsensitive)) << problem.toStdString();
    // The system's store does not know the test CA.
    EXPECT_FALSE(Connects(QString(), QStringLiteral("Pump-Station-7"), &problem));
    EXPECT_TRUE(problem.contains(QStringLiteral("certificate"), Qt::CaseInsensitive)) << problem.toStdString();
}

} // namespace
