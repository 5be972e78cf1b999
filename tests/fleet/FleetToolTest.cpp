#include "FleetLink.h"
#include "FleetTestSupport.h"
#include "MosquittoBroker.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

#include "ToolRun.h"

#include <gtest/gtest.h>

namespace {

// QuvDeskTool beside panels that answer in this process, so the event loop runs while it waits.
class FleetToolTest : public ::testing::Test {
  protected:
    void SetUp() override
    {
        if (!broker.Problem().isEmpty())
            GTEST_SKIP() << broker.Problem().toStdString();
    }

    // Starts a link for a panel with that id and waits for its status on the broker.
    FakePanel &AddPanel(const QString &id, const QString &state)
    {
        auto panel = std::make_unique<FakePanel>();
        panel->Now = ShownStatus();
        panel->Now.State = state;
        TFleetSettings settings;
        settings.Mqtt.Broker = *ParseBrokerUrl(broker.Url(), nullptr);
        settings.Mqtt.CaFile = broker.CaFile();
        settings.PanelId = id;
        settings.TopicRoot = QStringLiteral("quvdesk");
        auto link = std::make_unique<TFleetLink>(settings, *panel);
        EXPECT_TRUE(link->Start());
        TopicWatcher watcher(broker.Url(), {link->Topics().Status()});
        EXPECT_FALSE(watcher.Next(link->Topics().Status()).isEmpty());
        links.push_back(std::move(link));
        panels.push_back(std::move(panel));
        return *panels.back();
    }

    ToolRun Run(const QStringList &args, const QByteArray &input = QByteArray(), int ms = 20000)
    {
        QProcess tool;
        tool.start(QStringLiteral(QUVDESKTOOL_PATH), args);
        tool.write(input);
        tool.closeWriteChannel();
        EXPECT_TRUE(WaitUntil([&] { return tool.state() == QProcess::NotRunning; }, ms)) << "tool hangs";
        if (tool.state() != QProcess::NotRunning) {
            tool.kill();
            tool.waitForFinished();
        }
        return {tool.exitStatus() == QProcess::NormalExit ? tool.exitCode() : -1,
                QString::fromUtf8(tool.readAllStandardOutput()), QString::fromUtf8(tool.readAllStandardError())};
    }

    MosquittoBroker broker;
    std::vector<std::unique_ptr<FakePanel>> panels;
    std::vector<std::unique_ptr<TFleetLink>> links;
};

TEST_F(FleetToolTest, FleetPrintsOneLinePerPanel)
{
    AddPanel(QStringLiteral("hall1-02"), QStringLiteral("waiting")).Now.Error = QStringLiteral("unused");
    AddPanel(QStringLiteral("hall1-01"), QStringLiteral("shown"));
    const ToolRun run = Run({QStringLiteral("fleet"), broker.Url()});
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    const QStringList lines = run.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 2) << run.out.toStdString();
    EXPECT_EQ(lines[0], QStringLiteral("hall1-01\t1\tshown\t二号车间 (Lumiface)\t2026-12-14T08:00:00Z\t"));
    EXPECT_TRUE(lines[1].startsWith(QStringLiteral("hall1-02\t1\twaiting\t"))) << lines[1].toStdString();

    const ToolRun json = Run({QStringLiteral("fleet"), broker.Url(), QStringLiteral("--json")});
    EXPECT_EQ(json.exitCode, 0);
    const QJsonArray rows = QJsonDocument::fromJson(json.out.toUtf8()).array();
    ASSERT_EQ(rows.size(), 2) << json.out.toStdString();
    EXPECT_EQ(rows[0].toObject().value(QStringLiteral("panel")).toString(), QStringLiteral("hall1-01"));
    EXPECT_EQ(rows[0].toObject().value(QStringLiteral("online")), QJsonValue(true));
    EXPECT_EQ(rows[0].toObject().value(QStringLiteral("status")).toObject().value(QStringLiteral("state")).toString(),
              QStringLiteral("shown"));
}

TEST_F(FleetToolTest, WatchPrintsChanges)
{
    FakePanel &panel = AddPanel(QStringLiteral("p1"), QStringLiteral("shown"));
    QProcess tool;
    tool.start(QStringLiteral(QUVDESKTOOL_PATH), {QStringLiteral("fleet"), broker.Url(), QStringLiteral("--watch")});
    QByteArray out;
    const auto lines = [&] {
        out += tool.readAllStandardOutput();
        return out.count('\n');
    };
    ASSERT_TRUE(WaitUntil([&] { return lines() >= 1; })) << "no table";
    panel.Now.State = QStringLiteral("recovering");
    panel.Change();
    EXPECT_TRUE(WaitUntil([&] { return lines() >= 2 && out.contains("p1\t1\trecovering"); })) << out.toStdString();
    tool.kill();
    tool.waitForFinished();
}

TEST_F(FleetToolTest, SendPrintsTheReplyAndFailsWhenNotOk)
{
    FakePanel &panel = AddPanel(QStringLiteral("p1"), QStringLiteral("shown"));
    ToolRun run = Run({QStringLiteral("send"), broker.Url(), QStringLiteral("p1"), QStringLiteral(R"({"cmd":"reload"})")});
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_TRUE(run.out.contains(QStringLiteral("\"ok\":true"))) << run.out.toStdString();
    EXPECT_EQ(panel.Calls, QStringList{QStringLiteral("reload")});

    run = Run({QStringLiteral("send"), broker.Url(), QStringLiteral("p1"), QStringLiteral(R"({"cmd":"fly"})")});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_TRUE(run.out.contains(QStringLiteral("\"ok\":false"))) << run.out.toStdString();

    run = Run({QStringLiteral("send"), broker.Url(), QStringLiteral("p1"), QStringLiteral("not json")});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_TRUE(run.out.contains(QStringLiteral("\"ok\":false"))) << run.out.toStdString();
}

TEST_F(FleetToolTest, SendToAnAbsentPanelTimesOut)
{
    const ToolRun run =
        Run({QStringLiteral("send"), broker.Url(), QStringLiteral("nobody"), QStringLiteral(R"({"cmd":"reload"})")});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_TRUE(run.err.contains(QStringLiteral("no reply"))) << run.err.toStdString();
}

TEST_F(FleetToolTest, UnreachableBrokerFailsAtOnce)
{
    broker.Stop();
    const ToolRun run = Run({QStringLiteral("fleet"), broker.Url()}, QByteArray(), 5000);
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_FALSE(run.err.isEmpty());
}

TEST(FleetToolSecured, PasswordComesFromStandardInput)
{
    MosquittoBroker broker({true, QStringLiteral("admin"), QStringLiteral("Hall-Admin-1")});
    if (!broker.Problem().isEmpty())
        GTEST_SKIP() << broker.Problem().toStdString();
    const auto run = [&](const QByteArray &password) {
        QProcess tool;
        tool.start(QStringLiteral(QUVDESKTOOL_PATH), {QStringLiteral("fleet"), broker.Url(), QStringLiteral("--user"),
                                                      QStringLiteral("admin"), QStringLiteral("--ca-file"),
                                                      broker.CaFile()});
        tool.write(password + "\n");
        tool.closeWriteChannel();
        EXPECT_TRUE(tool.waitForFinished(20000));
        return std::make_pair(tool.exitCode(), QString::fromUtf8(tool.readAllStandardError()));
    };
    const auto good = run("Hall-Admin-1");
    EXPECT_EQ(good.first, 0) << good.second.toStdString();
    const auto bad = run("wrong");
    EXPECT_EQ(bad.first, 1);
    EXPECT_TRUE(bad.second.contains(QStringLiteral("not authori"), Qt::CaseInsensitive)) << bad.second.toStdString();
}

} // namespace
