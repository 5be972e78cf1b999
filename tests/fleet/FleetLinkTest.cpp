#include "FleetLink.h"
#include "FleetTestSupport.h"
#include "MosquittoBroker.h"

#include <QJsonDocument>
#include <QJsonObject>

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

    WaitUntil([] { return false; }, 1500); // a failed attempt or two
    ASSERT_TRUE(broker.Restart()) << broker.Problem().toStdString();
    TopicWatcher after(broker.Url(), {topics.Online(), topics.Status()});
    EXPECT_EQ(after.Next(topics.Online(), 0, 20000), QByteArray("1"));
    EXPECT_EQ(Json(after.Next(topics.Status(), 0, 20000)).value(QStringLiteral("state")).toString(),
              QStringLiteral("shown"));
}

TEST_F(FleetLinkTest, OrderlyEndSaysOffline)
{
    link.reset();
    EXPECT_TRUE(WaitUntil([&] { return watcher->On(topics.Online()).back().Payload == "0"; }));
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
