// QuvDeskRun with its fleet link on, against the stand-in service and a Mosquitto broker started here.
#include "FakeCloudProcess.h"
#include "FleetTestSupport.h"
#include "MosquittoBroker.h"
#include "ToolRun.h"
#include "common/ProcessTree.h"
#include "fleet/FleetProtocol.h"
#include "items/ItemManager.h"

#include <QFile>
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>

#include <signal.h>

namespace {

const TFleetTopics Topics{QStringLiteral("quvdesk"), QStringLiteral("panel-test")};

QJsonObject Json(const QByteArray &bytes)
{
    return QJsonDocument::fromJson(bytes).object();
}

class RunnerFleetTest : public ::testing::Test {
  protected:
    void SetUp() override
    {
        if (!broker.Problem().isEmpty())
            GTEST_SKIP() << broker.Problem().toStdString();
        ASSERT_TRUE(cloud->Started()) << cloud->ErrorOutput().toStdString();
        WriteProgramFolder();
        watcher = std::make_unique<TopicWatcher>(broker.Url(), QStringList{QStringLiteral("quvdesk/#")});
        ASSERT_TRUE(watcher->WaitConnected());
        BeforeStart();
        runner.setProcessChannelMode(QProcess::ForwardedChannels);
        runner.start(programDir.filePath(QStringLiteral("QuvDeskRun")), {});
        ASSERT_TRUE(runner.waitForStarted(10000));
    }

    void TearDown() override
    {
        if (runner.state() != QProcess::NotRunning) {
            runner.terminate();
            if (!runner.waitForFinished(10000))
                runner.kill();
            runner.waitForFinished(5000);
        }
    }

    // The program beside a data file with two projects and a configuration that names the broker.
    void WriteProgramFolder()
    {
        ASSERT_TRUE(QFile::copy(QStringLiteral(QUVDESKRUN_PATH), programDir.filePath(QStringLiteral("QuvDeskRun"))));
        TpcMgr mgr(programDir.path());
        for (const char *name : {"演示项目", "plain"}) {
            auto item = std::make_unique<TpcItem>();
            item->Name = QStringLiteral("看板 ") + QString::fromUtf8(name);
            item->RegName = QString::fromUtf8(name);
            item->RegPass =
                QString::fromUtf8(name) == QStringLiteral("plain") ? QStringLiteral("p") : QStringLiteral("密码1");
            item->Type = ItemTypeLumiface;
            item->CustGUIServer = cloud->HttpBase();
            mgr.Add(std::move(item));
        }
        auto refused = std::make_unique<TpcItem>(*mgr.Item(0)); // the service refuses its password
        refused->Name = QStringLiteral("看板 旧密码");
        refused->RegPass = QStringLiteral("x");
        mgr.Add(std::move(refused));
        ASSERT_TRUE(mgr.Save(mgr.DefaultDataPath(), ObjArAuto));
        QFile config(programDir.filePath(ConfigFileName));
        ASSERT_TRUE(config.open(QIODevice::WriteOnly));
        config.write(QStringLiteral("MqttUrl=%1\nPanelId=%2\n").arg(broker.Url(), Topics.Panel).toUtf8() +
                     ExtraConfig());
    }

    // More lines of "QuvDesk_cfg.txt", and what happens on the broker before the runner starts.
    virtual QByteArray ExtraConfig() { return QByteArray(); }
    virtual void BeforeStart() {}

    // Messages of the topic with that payload so far.
    size_t Count(const QString &topic, const QByteArray &payload) const
    {
        const auto seen = watcher->On(topic);
        return size_t(
            std::count_if(seen.begin(), seen.end(), [&](const SeenMessage &m) { return m.Payload == payload; }));
    }
    // The reply to the command of that id; empty while there is none.
    QJsonObject ReplyTo(const QJsonValue &id) const
    {
        for (const SeenMessage &seen : watcher->On(Topics.Reply()))
            if (Json(seen.Payload).value(QStringLiteral("id")) == id)
                return Json(seen.Payload);
        return QJsonObject();
    }

    // The latest status once one satisfies the condition; empty after the time limit.
    QJsonObject StatusWhere(const std::function<bool(const QJsonObject &)> &condition, int ms = 30000)
    {
        QJsonObject found;
        WaitFor(
            [&] {
                const auto statuses = watcher->On(Topics.Status());
                if (statuses.empty() || !condition(Json(statuses.back().Payload)))
                    return false;
                found = Json(statuses.back().Payload);
                return true;
            },
            ms);
        return found;
    }

    static bool IsShown(const QJsonObject &status) { return status.value(QStringLiteral("state")) == "shown"; }
    static std::function<bool(const QJsonObject &)> InState(const char *state)
    {
        return [state](const QJsonObject &status) { return status.value(QStringLiteral("state")) == state; };
    }

    // Whether a status published after the first `after` ones was in that state.
    bool SeenState(const char *state, size_t after) const
    {
        const auto statuses = watcher->On(Topics.Status());
        return std::any_of(statuses.begin() + qsizetype(std::min(after, statuses.size())), statuses.end(),
                           [&](const SeenMessage &seen) { return InState(state)(Json(seen.Payload)); });
    }

    // The runner's render process for its page: the engine forks it from its zygote helper, whose command line
    // it keeps, so it is the one helper that has a zygote for its parent.
    qint64 RendererPid() const
    {
        const auto commandLine = [](qint64 pid) {
            QFile file(QStringLiteral("/proc/%1/cmdline").arg(pid));
            return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
        };
        const auto parent = [](qint64 pid) {
            QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
            // "pid (name) state ppid ...": the name may hold blanks, so count from its closing parenthesis.
            const QByteArray text = stat.open(QIODevice::ReadOnly) ? stat.readAll() : QByteArray();
            return text.mid(text.lastIndexOf(')') + 2).split(' ').value(1).toLongLong();
        };
        for (qint64 pid : ProcessTree(runner.processId())) {
            if (commandLine(parent(pid)).contains("--type=zygote"))
                return pid;
        }
        return 0;
    }

    QJsonObject Send(const QByteArray &payload)
    {
        const size_t before = watcher->On(Topics.Reply()).size();
        EXPECT_TRUE(watcher->Publish(Topics.Command(), payload));
        return Json(watcher->Next(Topics.Reply(), before, 30000));
    }

    MosquittoBroker broker;
    std::unique_ptr<FakeCloudProcess> cloud = std::make_unique<FakeCloudProcess>(QStringLiteral(FAKECLOUD_ACCOUNTS));
    QTemporaryDir programDir;
    std::unique_ptr<TopicWatcher> watcher;
    QProcess runner;
};

TEST_F(RunnerFleetTest, ReportsTheShownPageAndCarriesOutEveryCommand)
{
    EXPECT_EQ(watcher->Next(Topics.Online(), 0, 30000), QByteArray("1"));
    QJsonObject status = StatusWhere(IsShown);
    ASSERT_FALSE(status.isEmpty()) << "no status shown";
    EXPECT_EQ(status.value(QStringLiteral("item")).toObject().value(QStringLiteral("name")).toString(),
              QStringLiteral("看板 演示项目"));
    const QString page = status.value(QStringLiteral("page")).toString();
    EXPECT_TRUE(page.startsWith(cloud->HttpBase() + QStringLiteral("/Gui"))) << page.toStdString();
    EXPECT_FALSE(page.contains(QStringLiteral("SID"), Qt::CaseInsensitive)) << page.toStdString();
    EXPECT_GT(status.value(QStringLiteral("pss_mb")).toInt(), 0);

    const int loads = status.value(QStringLiteral("loads")).toInt();
    EXPECT_TRUE(Send(R"({"cmd":"reload","id":1})").value(QStringLiteral("ok")).toBool());
    EXPECT_FALSE(
        StatusWhere([&](const QJsonObject &s) { return s.value(QStringLiteral("loads")).toInt() > loads; }).isEmpty());

    // The re-login is the supervisor's: recovering while it logs in, shown with the counter once the page is back.
    const size_t beforeRelogin = watcher->On(Topics.Status()).size();
    EXPECT_TRUE(Send(R"({"cmd":"relogin","id":2})").value(QStringLiteral("ok")).toBool());
    EXPECT_FALSE(StatusWhere([](const QJsonObject &s) {
                     return IsShown(s) && s.value(QStringLiteral("relogins")).toInt() == 1;
                 }).isEmpty());
    EXPECT_TRUE(SeenState("recovering", beforeRelogin));

    EXPECT_TRUE(Send(R"({"cmd":"zoom","percent":150})").value(QStringLiteral("ok")).toBool());
    EXPECT_FALSE(
        StatusWhere([](const QJsonObject &s) { return s.value(QStringLiteral("zoom")).toInt() == 150; }).isEmpty());

    EXPECT_TRUE(Send(R"({"cmd":"message","text":"请检查二号泵"})").value(QStringLiteral("ok")).toBool());

    const size_t shots = watcher->On(Topics.Screenshot()).size();
    EXPECT_TRUE(Send(R"({"cmd":"screenshot"})").value(QStringLiteral("ok")).toBool());
    const QImage shot = QImage::fromData(watcher->Next(Topics.Screenshot(), shots), "PNG");
    EXPECT_FALSE(shot.isNull());
    if (qEnvironmentVariableIsSet("QUV_SCREENSHOT_DIR"))
        shot.save(qEnvironmentVariable("QUV_SCREENSHOT_DIR") + "/fleet-message.png");
    EXPECT_GT(shot.width(), 100);

    EXPECT_TRUE(Send(R"({"cmd":"run","position":1})").value(QStringLiteral("ok")).toBool());
    EXPECT_FALSE(StatusWhere([](const QJsonObject &s) {
                     return s.value(QStringLiteral("item")).toObject().value(QStringLiteral("name")) == "看板 plain";
                 }).isEmpty());
    const QJsonObject missing = Send(R"({"cmd":"run","position":5,"id":"x"})");
    EXPECT_EQ(missing.value(QStringLiteral("ok")), QJsonValue(false));
    EXPECT_EQ(missing.value(QStringLiteral("id")).toString(), QStringLiteral("x"));

    // A run whose login fails is explained as to the operator, and the panel waits on the status page.
    const QJsonObject refused = Send(R"({"cmd":"run","position":2,"id":"r"})");
    EXPECT_EQ(refused.value(QStringLiteral("ok")), QJsonValue(false));
    EXPECT_EQ(refused.value(QStringLiteral("error")).toString(), QStringLiteral("登录错误: 密码错误（代码 2）"));
    EXPECT_FALSE(StatusWhere([](const QJsonObject &s) {
                     return s.value(QStringLiteral("state")) == "waiting" &&
                            s.value(QStringLiteral("error")).toString().contains(QStringLiteral("密码错误")) &&
                            s.value(QStringLiteral("item")).toObject().value(QStringLiteral("name")) == "看板 旧密码";
                 }).isEmpty());

    for (const QByteArray &payload : {QByteArray("{\"cmd\":"), QByteArray(1024 * 1024, '{')})
        EXPECT_EQ(Send(payload).value(QStringLiteral("ok")), QJsonValue(false));
    EXPECT_TRUE(Send(R"({"cmd":"reload"})").value(QStringLiteral("ok")).toBool()) << "still answering";
}

// The kernel closes a killed runner's connection, and the broker publishes its will at once, not after the
// keep-alive's minute and a half.
TEST_F(RunnerFleetTest, KilledRunnerShowsOfflineAtOnce)
{
    ASSERT_FALSE(StatusWhere(IsShown).isEmpty());
    ::kill(pid_t(runner.processId()), SIGKILL);
    ASSERT_TRUE(runner.waitForFinished(10000));
    QElapsedTimer sinceEnd;
    sinceEnd.start();
    EXPECT_TRUE(WaitFor([&] { return watcher->On(Topics.Online()).back().Payload == "0"; }, 30000));
    EXPECT_LT(sinceEnd.elapsed(), 5000);
}

TEST_F(RunnerFleetTest, StopSignalEndsWithZeroAndSaysOffline)
{
    ASSERT_FALSE(StatusWhere(IsShown).isEmpty());
    runner.terminate(); // SIGTERM, as systemctl stop sends it
    ASSERT_TRUE(runner.waitForFinished(15000));
    EXPECT_EQ(runner.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(runner.exitCode(), 0);
    EXPECT_TRUE(WaitFor([&] { return watcher->On(Topics.Online()).back().Payload == "0"; }, 10000));
}

TEST_F(RunnerFleetTest, BrokerRestartBringsTheStatusBack)
{
    ASSERT_FALSE(StatusWhere(IsShown).isEmpty());
    broker.Stop();
    ASSERT_TRUE(broker.Restart()) << broker.Problem().toStdString();
    // The broker keeps nothing across the restart: what arrives was published again by the runner.
    TopicWatcher after(broker.Url(), {Topics.Online(), Topics.Status()});
    EXPECT_EQ(after.Next(Topics.Online(), 0, 60000), QByteArray("1"));
    EXPECT_EQ(Json(after.Next(Topics.Status(), 0, 60000)).value(QStringLiteral("state")).toString(),
              QStringLiteral("shown"));
}

TEST_F(RunnerFleetTest, KilledRenderProcessIsRecoveredAndCounted)
{
    ASSERT_FALSE(StatusWhere(IsShown).isEmpty());
    const qint64 renderer = RendererPid();
    ASSERT_GT(renderer, 0);
    const size_t before = watcher->On(Topics.Status()).size();
    ASSERT_EQ(::kill(pid_t(renderer), SIGKILL), 0);
    EXPECT_FALSE(StatusWhere([](const QJsonObject &s) {
                     return IsShown(s) && s.value(QStringLiteral("recoveries")).toInt() == 1;
                 }).isEmpty());
    EXPECT_TRUE(SeenState("recovering", before));
}

TEST_F(RunnerFleetTest, ServiceOutageShowsWaitingWithTheErrorThenShown)
{
    ASSERT_FALSE(StatusWhere(IsShown).isEmpty());
    const int port = cloud->httpPort;
    cloud.reset();
    EXPECT_TRUE(Send(R"({"cmd":"reload"})").value(QStringLiteral("ok")).toBool());
    const QJsonObject waiting = StatusWhere(InState("waiting"));
    ASSERT_FALSE(waiting.isEmpty()) << "no waiting state";
    EXPECT_FALSE(waiting.value(QStringLiteral("error")).toString().isEmpty());

    // A re-login while the service is away is answered with the wait that follows it.
    const QJsonObject relogin = Send(R"({"cmd":"relogin","id":7})");
    EXPECT_EQ(relogin.value(QStringLiteral("ok")), QJsonValue(false));
    EXPECT_EQ(relogin.value(QStringLiteral("id")).toInt(), 7);
    EXPECT_FALSE(relogin.value(QStringLiteral("error")).toString().isEmpty());

    // The supervisor brings the page back by itself once the service listens again.
    cloud = std::make_unique<FakeCloudProcess>(QStringLiteral(FAKECLOUD_ACCOUNTS),
                                               QStringList{QStringLiteral("--http-port"), QString::number(port)});
    ASSERT_TRUE(cloud->Started()) << cloud->ErrorOutput().toStdString();
    const QJsonObject back = StatusWhere(IsShown, 90000);
    ASSERT_FALSE(back.isEmpty()) << "not shown again";
    EXPECT_TRUE(back.value(QStringLiteral("error")).toString().isEmpty());
    EXPECT_GE(back.value(QStringLiteral("relogins")).toInt(), 1);
}

TEST_F(RunnerFleetTest, AScreenshotFloodLeavesThePanelAnsweringWithinASecond)
{
    ASSERT_FALSE(StatusWhere(IsShown).isEmpty());
    const size_t shots = watcher->On(Topics.Screenshot()).size();
    for (int i = 0; i < 1000; ++i)
        ASSERT_TRUE(
            watcher->Publish(Topics.Command(), QStringLiteral(R"({"cmd":"screenshot","id":%1})").arg(i).toUtf8()));
    QElapsedTimer answered;
    answered.start();
    ASSERT_TRUE(watcher->Publish(Topics.Command(), R"({"cmd":"zoom","percent":110,"id":"after"})"));
    ASSERT_TRUE(WaitFor([&] { return !ReplyTo(QStringLiteral("after")).isEmpty(); }, 10000)) << "no answer";
    EXPECT_LT(answered.elapsed(), 1000);
    EXPECT_TRUE(ReplyTo(QStringLiteral("after")).value(QStringLiteral("ok")).toBool());
    ASSERT_TRUE(WaitFor([&] { return !ReplyTo(999).isEmpty(); }, 10000)) << "not every screenshot was answered";
    EXPECT_LE(watcher->On(Topics.Screenshot()).size() - shots, 3u);
    EXPECT_FALSE(
        StatusWhere([](const QJsonObject &s) { return s.value(QStringLiteral("zoom")).toInt() == 110; }).isEmpty());
}

// A command left retained on the broker before the runner starts, e.g. by `mosquitto_pub -r`.
class RunnerRetainedCommandTest : public RunnerFleetTest {
  protected:
    void BeforeStart() override
    {
        ASSERT_TRUE(watcher->Publish(Topics.Command(), R"({"cmd":"run","position":1,"id":"old"})", true));
        TopicWatcher check(broker.Url(), {Topics.Command()});
        ASSERT_FALSE(check.Next(Topics.Command()).isEmpty()) << "the broker did not keep it";
    }
};

TEST_F(RunnerRetainedCommandTest, IsNotRunAtStartNorAfterAReconnect)
{
    ASSERT_FALSE(StatusWhere(IsShown).isEmpty());
    ASSERT_TRUE(WaitFor([&] { return !ReplyTo(QStringLiteral("old")).isEmpty(); }, 30000));
    EXPECT_TRUE(
        ReplyTo(QStringLiteral("old")).value(QStringLiteral("error")).toString().contains(QStringLiteral("retained")));
    const size_t births = Count(Topics.Online(), "1");
    {
        // The broker ends the runner's connection for a client with its id; the runner connects again and is handed
        // the retained command again.
        TMqttOptions options;
        options.Broker = *ParseBrokerUrl(broker.Url(), nullptr);
        options.ClientId = QStringLiteral("quvdesk-") + Topics.Panel;
        TMqttClient intruder(options);
        ASSERT_TRUE(intruder.Start());
        ASSERT_TRUE(WaitFor([&] { return intruder.IsConnected(); }));
    }
    ASSERT_TRUE(WaitFor([&] { return Count(Topics.Online(), "1") > births; }, 30000)) << "no reconnect";
    const size_t replies = watcher->On(Topics.Reply()).size();
    EXPECT_TRUE(Send(R"({"cmd":"reload","id":"live"})").value(QStringLiteral("ok")).toBool());
    EXPECT_EQ(watcher->On(Topics.Reply()).size(), replies + 1) << "the retained command was answered again";
    const auto statuses = watcher->On(Topics.Status());
    EXPECT_TRUE(std::none_of(statuses.begin(), statuses.end(), [](const SeenMessage &seen) {
        return Json(seen.Payload).value(QStringLiteral("item")).toObject().value(QStringLiteral("name")) ==
               "看板 plain";
    })) << "the retained command ran";
}

// The runner with the administrators' key file: QuvDeskTool's signed commands only.
class RunnerSignedCommandTest : public RunnerFleetTest {
  protected:
    QByteArray ExtraConfig() override
    {
        QFile pub(programDir.filePath(QStringLiteral("admins.pub")));
        EXPECT_TRUE(pub.open(QIODevice::WriteOnly));
        pub.write(PublicKeyLine(admin.Pair.Public, QStringLiteral("ops")));
        QFile secret(secretKey);
        EXPECT_TRUE(secret.open(QIODevice::WriteOnly));
        secret.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        secret.write(SecretKeyText(admin.Pair.Secret));
        return "FleetCommandKey=" + QFile::encodeName(pub.fileName()) + "\n";
    }

    ToolRun Send(const QStringList &args)
    {
        return RunTool(QStringLiteral(QUVDESKTOOL_PATH),
                       QStringList{QStringLiteral("send"), broker.Url(), Topics.Panel} + args);
    }

    TestAdmin admin;
    QTemporaryDir keyDir;
    QString secretKey = keyDir.filePath(QStringLiteral("admin.key"));
};

TEST_F(RunnerSignedCommandTest, CarriesOutSignedCommandsOnly)
{
    ASSERT_FALSE(StatusWhere(IsShown).isEmpty());
    const QString zoom = QStringLiteral(R"({"cmd":"zoom","percent":130})");
    ToolRun run = Send({zoom});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_TRUE(run.out.contains(QStringLiteral("signed commands only"))) << run.out.toStdString();
    run = Send({zoom, QStringLiteral("--key"), secretKey});
    EXPECT_EQ(run.exitCode, 0) << run.out.toStdString() << run.err.toStdString();
    EXPECT_FALSE(
        StatusWhere([](const QJsonObject &s) { return s.value(QStringLiteral("zoom")).toInt() == 130; }).isEmpty());
}

} // namespace

// A panel whose schedule keeps its display off (on one second a week), switched by the fleet.
class RunnerDisplayTest : public RunnerFleetTest {
  protected:
    QByteArray ExtraConfig() override { return "DisplaySchedule=Mo 00:00:00-00:00:01\n"; }

    static std::function<bool(const QJsonObject &)> Display(const char *state)
    {
        return [state](const QJsonObject &status) {
            return IsShown(status) && status.value(QStringLiteral("display")) == state;
        };
    }
};

TEST_F(RunnerDisplayTest, ReportsTheScheduleAndTheDisplayCommandHoldsItUntilAuto)
{
    EXPECT_FALSE(StatusWhere(Display("schedule-off")).isEmpty());
    const struct {
        const char *mode;
        const char *state;
    } table[] = {{"on", "on"}, {"off", "off"}, {"auto", "schedule-off"}};
    for (const auto &row : table) {
        const QJsonObject reply = Send(QByteArray(R"({"cmd":"display","id":"d","mode":")") + row.mode + "\"}");
        EXPECT_TRUE(reply.value(QStringLiteral("ok")).toBool()) << row.mode;
        EXPECT_FALSE(StatusWhere(Display(row.state)).isEmpty()) << row.mode;
    }
    const QJsonObject refused = Send(R"({"cmd":"display","mode":"dim"})");
    EXPECT_EQ(refused.value(QStringLiteral("ok")), QJsonValue(false));
}
