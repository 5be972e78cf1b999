#include "fleet/FleetProtocol.h"
#include "fleet/FleetSettings.h"
#include "items/ConfigFlags.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTimeZone>

#include <gtest/gtest.h>

namespace {

struct RefusedCommand {
    const char *defect;
    QByteArray payload;
};

TEST(FleetProtocol, RefusesMalformedCommands)
{
    const RefusedCommand table[] = {
        {"empty", ""},
        {"not JSON", "reload"},
        {"truncated", "{\"cmd\":\"reload\""},
        {"array", "[\"reload\"]"},
        {"number", "42"},
        {"no cmd", "{\"id\":1}"},
        {"cmd no text", "{\"cmd\":5}"},
        {"unknown cmd", "{\"cmd\":\"format-disk\"}"},
        {"id an object", "{\"cmd\":\"reload\",\"id\":{}}"},
        {"position text", "{\"cmd\":\"run\",\"position\":\"2\"}"},
        {"position missing", "{\"cmd\":\"run\"}"},
        {"position negative", "{\"cmd\":\"run\",\"position\":-1}"},
        {"position fraction", "{\"cmd\":\"run\",\"position\":1.5}"},
        {"position huge", "{\"cmd\":\"run\",\"position\":1e300}"},
        {"text missing", "{\"cmd\":\"message\"}"},
        {"text number", "{\"cmd\":\"message\",\"text\":5}"},
        {"text blank", "{\"cmd\":\"message\",\"text\":\"  \"}"},
        {"text too long", "{\"cmd\":\"message\",\"text\":\"" + QByteArray(3000, 'x') + "\"}"},
        {"percent text", "{\"cmd\":\"zoom\",\"percent\":\"150\"}"},
        {"percent too small", "{\"cmd\":\"zoom\",\"percent\":10}"},
        {"percent too large", "{\"cmd\":\"zoom\",\"percent\":501}"},
        {"display mode missing", "{\"cmd\":\"display\"}"},
        {"display mode unknown", "{\"cmd\":\"display\",\"mode\":\"dim\"}"},
        {"display mode upper case", "{\"cmd\":\"display\",\"mode\":\"OFF\"}"},
        {"display mode a number", "{\"cmd\":\"display\",\"mode\":0}"},
        {"invalid UTF-8", "{\"cmd\":\"\xff\xfe\"}"},
        {"one megabyte", "{\"cmd\":\"message\",\"text\":\"" + QByteArray(1024 * 1024, 'x') + "\"}"},
        {"deep nesting", QByteArray(100000, '[')},
    };
    for (const RefusedCommand &row : table) {
        const TParsedCommand parsed = ParseFleetCommand(row.payload);
        EXPECT_FALSE(parsed.Command) << row.defect;
        EXPECT_FALSE(parsed.Error.isEmpty()) << row.defect;
    }
}

TEST(FleetProtocol, ReadsEveryCommandWithItsArguments)
{
    TParsedCommand run = ParseFleetCommand(R"({"cmd":"run","position":2,"id":"a1"})");
    ASSERT_TRUE(run.Command) << run.Error.toStdString();
    EXPECT_EQ(run.Command->Cmd, TFleetCommand::Run);
    EXPECT_EQ(run.Command->Position, 2);
    EXPECT_EQ(run.Id, QJsonValue(QStringLiteral("a1")));
    TParsedCommand zoom = ParseFleetCommand(R"({"cmd":"zoom","percent":150,"id":7})");
    ASSERT_TRUE(zoom.Command);
    EXPECT_EQ(zoom.Command->Percent, 150);
    EXPECT_EQ(zoom.Id, QJsonValue(7));
    TParsedCommand message = ParseFleetCommand(R"({"cmd":"message","text":"请检查泵"})");
    ASSERT_TRUE(message.Command);
    EXPECT_EQ(message.Command->Text, QStringLiteral("请检查泵"));
    EXPECT_TRUE(message.Id.isUndefined());
    for (const char *mode : {"on", "off", "auto"}) {
        TParsedCommand display = ParseFleetCommand(QByteArray(R"({"cmd":"display","mode":")") + mode + "\"}");
        ASSERT_TRUE(display.Command) << mode;
        EXPECT_EQ(display.Command->Cmd, TFleetCommand::Display);
        EXPECT_EQ(display.Command->Mode, QString::fromLatin1(mode));
    }
    for (const char *simple : {"reload", "relogin", "screenshot"})
        EXPECT_TRUE(ParseFleetCommand(QByteArray("{\"cmd\":\"") + simple + "\"}").Command) << simple;
}

TEST(FleetProtocol, ConfigurationCommandsKeepTheirFieldsForThePanel)
{
    const struct {
        QByteArray payload;
        TFleetCommand::Kind kind;
        bool valid;
    } table[] = {
        {R"({"cmd":"item-add","regName":"a","name":"b","password":"c2VhbGVk"})", TFleetCommand::ItemAdd, true},
        {R"({"cmd":"item-set","position":2,"name":"b"})", TFleetCommand::ItemSet, true},
        {R"({"cmd":"item-set","name":"b"})", TFleetCommand::ItemSet, false}, // which item?
        {R"({"cmd":"item-remove","position":-1})", TFleetCommand::ItemRemove, false},
        {R"({"cmd":"item-default","position":1.5})", TFleetCommand::ItemDefault, false},
        {R"({"cmd":"item-default","position":1})", TFleetCommand::ItemDefault, true},
        {R"({"cmd":"config-set","key":"Screen","value":"HDMI-1"})", TFleetCommand::ConfigSet, true},
        {R"({"cmd":"config-get"})", TFleetCommand::ConfigGet, true},
        {R"({"cmd":"pin-set","hash":""})", TFleetCommand::PinSet, true},
    };
    for (const auto &row : table) {
        const TParsedCommand parsed = ParseFleetCommand(row.payload);
        EXPECT_EQ(bool(parsed.Command), row.valid) << row.payload.toStdString();
        if (!parsed.Command)
            continue;
        EXPECT_EQ(parsed.Command->Cmd, row.kind);
        EXPECT_TRUE(IsConfigCommand(parsed.Command->Cmd));
        EXPECT_EQ(parsed.Command->Fields, QJsonDocument::fromJson(row.payload).object());
    }
    EXPECT_FALSE(IsConfigCommand(TFleetCommand::Run));
    EXPECT_EQ(ParseFleetCommand(R"({"cmd":"item-set","position":4})").Command->Position, 4);
}

TEST(FleetProtocol, ReplyCarriesWhatTheCommandFoundButNeverItsOwnFieldsTwice)
{
    const QJsonObject reply = QJsonDocument::fromJson(ReplyJson(QStringLiteral("c1"), true, QString(),
                                                                {{QStringLiteral("effect"), QStringLiteral("now")},
                                                                 {QStringLiteral("id"), QStringLiteral("forged")},
                                                                 {QStringLiteral("error"), QStringLiteral("x")}}))
                                  .object();
    EXPECT_EQ(reply, (QJsonObject{{QStringLiteral("ok"), true},
                                  {QStringLiteral("id"), QStringLiteral("c1")},
                                  {QStringLiteral("effect"), QStringLiteral("now")}}));
}

TEST(FleetProtocol, RefusalKeepsTheIdWhenItCouldBeRead)
{
    const TParsedCommand parsed = ParseFleetCommand(R"({"cmd":"zoom","percent":9000,"id":"z"})");
    EXPECT_EQ(parsed.Id, QJsonValue(QStringLiteral("z")));
    const std::optional<TFleetReply> reply = ParseReplyJson(ReplyJson(parsed.Id, false, parsed.Error));
    ASSERT_TRUE(reply);
    EXPECT_FALSE(reply->Ok);
    EXPECT_EQ(reply->Id, QJsonValue(QStringLiteral("z")));
    EXPECT_EQ(reply->Error, parsed.Error);
}

TEST(FleetProtocol, StatusRoundTripsThroughItsJson)
{
    TPanelStatus status;
    status.State = QStringLiteral("waiting");
    status.Error = QStringLiteral("无法连接到服务器");
    status.ItemName = QStringLiteral("二号车间");
    status.ItemType = QStringLiteral("Lumiface");
    status.Page = QStringLiteral("https://gui.example/Gui");
    status.ZoomPercent = 125;
    status.Since = QDateTime(QDate(2026, 12, 14), QTime(9, 30, 5), QTimeZone::utc());
    status.Loads = 3;
    status.Relogins = 2;
    status.Recoveries = 1;
    status.PssMb = 260;
    status.Version = QStringLiteral("1.0");
    status.Groups = {QStringLiteral("line1"), QStringLiteral("二楼")};
    status.SignedCommands = true;
    status.Display = QStringLiteral("schedule-off");
    status.SealKey = QStringLiteral("c2VhbCBrZXk=");
    status.RemoteConfig = true;
    const QByteArray json = StatusJson(status);
    EXPECT_TRUE(json.contains("\"since\":\"2026-12-14T09:30:05Z\"")) << json.toStdString();
    EXPECT_EQ(ParseStatusJson(json), status);
    EXPECT_FALSE(ParseStatusJson("not json"));
}

TEST(FleetProtocol, PageLosesTheSessionIdentifier)
{
    const struct {
        const char *url;
        const char *session;
        const char *expected;
    } table[] = {
        {"http://h/Gui?SID=abc123", "abc123", "http://h/Gui"},
        {"http://h/ni?x=1&SID=abc123&y=2", "abc123", "http://h/ni?x=1&y=2"},
        {"http://h/sg?sid=abc123", "", "http://h/sg"},
        {"http://h/path/abc123/view", "abc123", "http://h/path//view"},
        {"http://h/plain", "abc123", "http://h/plain"},
    };
    for (const auto &row : table) {
        const QString page = PageWithoutSession(QString::fromUtf8(row.url), QString::fromUtf8(row.session));
        EXPECT_EQ(page, QString::fromUtf8(row.expected)) << row.url;
    }
}

TEST(FleetProtocol, TopicsOfAPanel)
{
    const TFleetTopics topics{QStringLiteral("plant/hall1"), QStringLiteral("panel-7")};
    EXPECT_EQ(topics.Status(), QStringLiteral("plant/hall1/panel-7/status"));
    const auto split = SplitPanelTopic(QStringLiteral("plant/hall1"), QStringLiteral("plant/hall1/panel-7/online"));
    ASSERT_TRUE(split);
    EXPECT_EQ(split->first, QStringLiteral("panel-7"));
    EXPECT_EQ(split->second, QStringLiteral("online"));
    EXPECT_FALSE(SplitPanelTopic(QStringLiteral("plant"), QStringLiteral("plant/a/b/c")));
    EXPECT_FALSE(SplitPanelTopic(QStringLiteral("plant"), QStringLiteral("other/a/status")));
    for (const char *bad : {"", "a/b", "a+", "#", "$SYS", "all", "group"})
        EXPECT_FALSE(CheckPanelId(QString::fromUtf8(bad)).isEmpty()) << bad;
    for (const char *bad : {"", "a/b", "a+", "#", "$SYS"})
        EXPECT_FALSE(CheckGroupName(QString::fromUtf8(bad)).isEmpty()) << bad;
    EXPECT_TRUE(CheckGroupName(QStringLiteral("all")).isEmpty()); // "<root>/group/all/cmd" is a group's topic
    EXPECT_EQ(GroupCommandTopic(QStringLiteral("plant"), QStringLiteral("line1")),
              QStringLiteral("plant/group/line1/cmd"));
    EXPECT_EQ(AllCommandTopic(QStringLiteral("plant")), QStringLiteral("plant/all/cmd"));
    EXPECT_FALSE(
        SplitPanelTopic(QStringLiteral("plant"), GroupCommandTopic(QStringLiteral("plant"), QStringLiteral("x"))));
    for (const char *bad : {"", "a//b", "/a", "a/", "a/+/b", "$SYS"})
        EXPECT_FALSE(CheckTopicRoot(QString::fromUtf8(bad)).isEmpty()) << bad;
    EXPECT_TRUE(CheckTopicRoot(QStringLiteral("plant/hall1")).isEmpty());
}

class FleetSettingsTest : public ::testing::Test {
  protected:
    std::optional<TFleetSettings> Read(const QByteArray &config, QString *error)
    {
        return ReadFleetSettings(ParseConfigFlags(config), error);
    }

    QString PasswordFile(const QByteArray &text, QFileDevice::Permissions permissions)
    {
        const QString path = dir.filePath(QStringLiteral("mqtt.pass"));
        QFile file(path);
        file.remove();
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text);
        file.close();
        file.setPermissions(permissions);
        return path;
    }

    QTemporaryDir dir;
};

TEST_F(FleetSettingsTest, OffWithoutAnAddress)
{
    QString error = QStringLiteral("stale");
    EXPECT_FALSE(Read("DevMode=1\n", &error));
    EXPECT_TRUE(error.isEmpty());
}

TEST_F(FleetSettingsTest, DefaultsAndKeys)
{
    QString error;
    std::optional<TFleetSettings> settings = Read("MqttUrl=mqtt://broker.plant\n", &error);
    ASSERT_TRUE(settings) << error.toStdString();
    EXPECT_EQ(settings->Mqtt.Broker.Port, 1883);
    EXPECT_FALSE(settings->Mqtt.Broker.Tls);
    EXPECT_EQ(settings->TopicRoot, QStringLiteral("quvdesk"));
    EXPECT_FALSE(settings->PanelId.isEmpty());       // the host name
    EXPECT_TRUE(settings->CommandKeyFile.isEmpty()); // unsigned commands, as the broker lets them through

    const QString pass = PasswordFile("s3cret\nignored\n", QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    const QByteArray config = "MqttUrl=mqtts://10.0.0.5:9883\nMqttUser=panel\nMqttPassFile=" + pass.toUtf8() +
                              "\nMqttCaFile=/etc/plant-ca.pem\nPanelId=hall1-07\nMqttTopicRoot=plant/hmi\n"
                              "FleetCommandKey=/etc/quvdesk/admins.pub\n";
    settings = Read(config, &error);
    ASSERT_TRUE(settings) << error.toStdString();
    EXPECT_TRUE(settings->Mqtt.Broker.Tls);
    EXPECT_EQ(settings->Mqtt.Broker.Host, QStringLiteral("10.0.0.5"));
    EXPECT_EQ(settings->Mqtt.Broker.Port, 9883);
    EXPECT_EQ(settings->Mqtt.User, QStringLiteral("panel"));
    EXPECT_EQ(settings->Mqtt.Password, QStringLiteral("s3cret"));
    EXPECT_EQ(settings->Mqtt.CaFile, QStringLiteral("/etc/plant-ca.pem"));
    EXPECT_EQ(settings->PanelId, QStringLiteral("hall1-07"));
    EXPECT_EQ(settings->TopicRoot, QStringLiteral("plant/hmi"));
    EXPECT_EQ(settings->CommandKeyFile, QStringLiteral("/etc/quvdesk/admins.pub"));
    EXPECT_TRUE(settings->Groups.isEmpty());

    settings = Read("MqttUrl=mqtt://broker\nPanelGroups= line1, hall-2;line1  二楼 \n", &error);
    ASSERT_TRUE(settings) << error.toStdString();
    EXPECT_EQ(settings->Groups, (QStringList{"line1", "hall-2", "二楼"}));
}

TEST_F(FleetSettingsTest, RefusesSettingsThatCannotWork)
{
    const QString loose = PasswordFile("Zq9pw\n", QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                      QFileDevice::ReadGroup | QFileDevice::ReadOther);
    const QByteArray table[] = {
        "MqttUrl=http://broker\n",
        "MqttUrl=mqtt://\n",
        "MqttUrl=mqtt://broker/path\n",
        "MqttUrl=mqtt://user:Zq9pw@broker\n",
        "MqttUrl=mqtt://broker\nMqttCaFile=/etc/ca.pem\n",
        "MqttUrl=mqtt://broker\nPanelId=a/b\n",
        "MqttUrl=mqtt://broker\nPanelId=all\n",
        "MqttUrl=mqtt://broker\nPanelGroups=line1,line/2\n",
        "MqttUrl=mqtt://broker\nPanelGroups=#\n",
        "MqttUrl=mqtt://broker\nMqttTopicRoot=plant/#\n",
        "MqttUrl=mqtt://broker\nMqttPassFile=/nonexistent/pass\n",
        "MqttUrl=mqtt://broker\nMqttPassFile=" + loose.toUtf8() + "\n",
    };
    for (const QByteArray &config : table) {
        QString error;
        EXPECT_FALSE(Read(config, &error)) << config.toStdString();
        EXPECT_FALSE(error.isEmpty()) << config.toStdString();
        EXPECT_FALSE(error.contains(QStringLiteral("Zq9"))) << "a password must not reach a message";
    }
}

} // namespace
