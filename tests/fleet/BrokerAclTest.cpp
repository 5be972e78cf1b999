// The access list shipped for Mosquitto, on a real broker: each panel on its own topics, the administrators over all.
#include "FleetTestSupport.h"
#include "MosquittoBroker.h"
#include "fleet/FleetLink.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

namespace {

const QString Admin = QStringLiteral("admin");
const QString AdminPassword = QStringLiteral("Hall-Admin-1");
// The link in SetUp runs as Own. Other has an account on the broker but no link, so whatever
// appears on its topics was put there by a test.
const TFleetTopics Own{QStringLiteral("quvdesk"), QStringLiteral("hall1-01")};
const TFleetTopics Other{QStringLiteral("quvdesk"), QStringLiteral("hall1-02")};
// The panel is configured with line1 alone, so a command on OtherGroup must leave it untouched.
const QString OwnGroup = GroupCommandTopic(QStringLiteral("quvdesk"), QStringLiteral("line1"));
const QString OtherGroup = GroupCommandTopic(QStringLiteral("quvdesk"), QStringLiteral("line2"));
const QString All = AllCommandTopic(QStringLiteral("quvdesk"));

class BrokerAclTest : public ::testing::Test {
  protected:
    // Each test starts with the panel's status already seen by the administrator, which proves
    // that the panel's account logs in and may publish. The assertions abort SetUp, and gtest then
    // leaves out the test body.
    void SetUp() override
    {
        if (!broker.Problem().isEmpty())
            GTEST_SKIP() << broker.Problem().toStdString();
        panel.Now = ShownStatus();
        TFleetSettings settings;
        settings.Mqtt.Broker = *ParseBrokerUrl(broker.Url(), nullptr);
        settings.Mqtt.ClientId = QStringLiteral("quvdesk-") + Own.Panel;
        settings.Mqtt.User = Own.Panel;
        settings.Mqtt.Password = PanelPassword(Own.Panel);
        settings.PanelId = Own.Panel;
        settings.TopicRoot = Own.Root;
        settings.Groups = {QStringLiteral("line1")};
        link = std::make_unique<TFleetLink>(settings, panel);
        ASSERT_TRUE(link->Start());
        ASSERT_TRUE(admin.WaitConnected());
        ASSERT_FALSE(admin.Next(Own.Status()).isEmpty()) << "the panel cannot publish its status";
    }

    // Used both for the broker's accounts and for the logins, so the two cannot drift apart:
    // hall1-01 gets hall1-01-Pass.
    static QString PanelPassword(const QString &panel) { return panel + QStringLiteral("-Pass"); }

    // Declared before admin, whose initializer needs broker.Url(). The path is joined at compile
    // time, so QUV_DIST_DIR must expand to a string literal.
    MosquittoBroker broker{{false,
                            Admin,
                            AdminPassword,
                            {{Own.Panel, PanelPassword(Own.Panel)}, {Other.Panel, PanelPassword(Other.Panel)}},
                            QStringLiteral(QUV_DIST_DIR "/mosquitto-acl")}};
    FakePanel panel;
    // Stays null when SetUp skips. Declared after panel, so it is destroyed before the panel it
    // was given.
    std::unique_ptr<TFleetLink> link;
    TopicWatcher admin{broker.Url(), {QStringLiteral("quvdesk/#")}, QString(), Admin, AdminPassword};
};

TEST_F(BrokerAclTest, AdministratorsCommandEveryPanel)
{
    EXPECT_EQ(admin.Next(Own.Online()), "1");
    // Counted before publishing, so that Next looks past the replies already there and returns the
    // one to this command.
    const size_t replies = admin.On(Own.Reply()).size();
    ASSERT_TRUE(admin.Publish(Own.Command(), R"({"cmd":"reload","id":"a1"})"));
    const QJsonObject reply = QJsonDocument::fromJson(admin.Next(Own.Reply(), replies)).object();
    EXPECT_TRUE(reply.value(QStringLiteral("ok")).toBool());
    EXPECT_EQ(panel.Calls, QStringList{QStringLiteral("reload")});

    TopicWatcher anonymous(broker.Url(), {QStringLiteral("quvdesk/#")});
    EXPECT_FALSE(WaitFor([&] { return anonymous.IsConnected(); }, 1500)) << "anonymous clients are let in";
}

// Publish returns true even for a topic the list forbids, so its result proves nothing. The
// evidence is what the administrator, subscribed to the whole root, gets to see.
TEST_F(BrokerAclTest, APanelCannotPublishOnAnotherPanelsTopicsNorReadItsCommands)
{
    // Another client with the panel's account, as a panel taken over would be.
    TopicWatcher intruder(broker.Url(), {QStringLiteral("quvdesk/#")}, QString(), Own.Panel, PanelPassword(Own.Panel));
    ASSERT_TRUE(intruder.WaitConnected());
    // Compared by count, while the other topics are checked for being empty.
    const size_t ownCommands = admin.On(Own.Command()).size();
    for (const QString &topic : {Other.Online(), Other.Status(), Other.Reply(), Other.Screenshot(), Other.Command(),
                                 Own.Command(), OwnGroup, OtherGroup, All})
        ASSERT_TRUE(intruder.Publish(topic, R"({"cmd":"reload","id":"forged"})"));
    // The broker handles a client's publishes in order: once this allowed one is through, the others were decided.
    ASSERT_TRUE(intruder.Publish(Own.Reply(), "marker"));
    // No command has been answered yet, so the marker must be the first reply. An answer to a
    // forged command could take its place.
    ASSERT_EQ(admin.Next(Own.Reply()), "marker");
    for (const QString &topic : {Other.Online(), Other.Status(), Other.Reply(), Other.Screenshot(), Other.Command()})
        EXPECT_TRUE(admin.On(topic).empty()) << topic.toStdString() << " was published";
    EXPECT_EQ(admin.On(Own.Command()).size(), ownCommands) << "the panel's account commanded a panel";
    for (const QString &topic : {OwnGroup, OtherGroup, All})
        EXPECT_TRUE(admin.On(topic).empty()) << "the panel's account commanded " << topic.toStdString();
    EXPECT_TRUE(panel.Calls.isEmpty());

    // The other panel's commands do not reach it; its own do (and come after).
    ASSERT_TRUE(admin.Publish(Other.Command(), R"({"cmd":"message","text":"for hall1-02 only"})"));
    ASSERT_TRUE(admin.Publish(Own.Command(), R"({"cmd":"message","text":"for hall1-01"})"));
    // Waiting for the allowed command first gives the next check its meaning: the other one was
    // published earlier, so by now it would have arrived.
    EXPECT_FALSE(intruder.Next(Own.Command()).isEmpty());
    EXPECT_TRUE(intruder.On(Other.Command()).empty()) << "the panel's account read another panel's commands";
}

TEST_F(BrokerAclTest, APanelTakesTheCommandsOfItsGroupsAndOfAllPanels)
{
    for (const QString &topic : {OwnGroup, All, OtherGroup}) {
        const size_t replies = admin.On(Own.Reply()).size();
        // The topic serves as the id, so the reply itself tells which of the commands it answers.
        const QByteArray id = topic.toUtf8();
        // The raw strings close around the id, giving {"cmd":"reload","id":"<topic>"}.
        ASSERT_TRUE(admin.Publish(topic, R"({"cmd":"reload","id":")" + id + R"("})"));
        // No reply is due here, so waiting for one would only run into the timeout.
        if (topic == OtherGroup)
            continue;
        const QJsonObject reply = QJsonDocument::fromJson(admin.Next(Own.Reply(), replies)).object();
        EXPECT_EQ(reply.value(QStringLiteral("id")).toString(), topic);
        EXPECT_TRUE(reply.value(QStringLiteral("ok")).toBool()) << topic.toStdString();
    }
    // The other group's command came last: once a later command is answered, it was not taken.
    const size_t replies = admin.On(Own.Reply()).size();
    ASSERT_TRUE(admin.Publish(Own.Command(), R"({"cmd":"reload","id":"last"})"));
    EXPECT_EQ(QJsonDocument::fromJson(admin.Next(Own.Reply(), replies)).object().value("id").toString(), "last");
    // One reload each for OwnGroup, All and the last command. A fourth would mean that line2's was
    // carried out.
    EXPECT_EQ(panel.Calls.size(), 3) << panel.Calls.join(", ").toStdString();
}

} // namespace
