// QuvDeskRun with its fleet link on, against the stand-in service and a Mosquitto broker started here.
#include "RunnerFleetFixture.h"

#include <QImage>

#include <signal.h>

namespace {

// One runner carries out the whole sequence, so later steps rest on earlier ones: the screenshot
// follows the message, and the refused login leaves the panel waiting before the bad payloads are
// sent.
TEST_F(RunnerFleetTest, ReportsTheShownPageAndCarriesOutEveryCommand)
{
    EXPECT_EQ(watcher->Next(Topics.Online(), 0, 30000), QByteArray("1"));
    // StatusWhere judges the latest status each time it looks, so the states passed through on the
    // way to the shown page do not matter.
    QJsonObject status = StatusWhere(IsShown);
    ASSERT_FALSE(status.isEmpty()) << "no status shown";
    EXPECT_EQ(status.value(QStringLiteral("item")).toObject().value(QStringLiteral("name")).toString(),
              QStringLiteral("看板 演示项目"));
    const QString page = status.value(QStringLiteral("page")).toString();
    EXPECT_TRUE(page.startsWith(cloud->HttpBase() + QStringLiteral("/Gui"))) << page.toStdString();
    // The session id must not leave the panel in a published address; the search ignores case, so
    // "sid" fails as well.
    EXPECT_FALSE(page.contains(QStringLiteral("SID"), Qt::CaseInsensitive)) << page.toStdString();
    EXPECT_GT(status.value(QStringLiteral("pss_mb")).toInt(), 0);

    // The count is taken before the command, so only a status with a further load can satisfy the
    // wait below.
    const int loads = status.value(QStringLiteral("loads")).toInt();
    EXPECT_TRUE(Send(R"({"cmd":"reload","id":1})").value(QStringLiteral("ok")).toBool());
    EXPECT_FALSE(
        StatusWhere([&](const QJsonObject &s) { return s.value(QStringLiteral("loads")).toInt() > loads; }).isEmpty());

    // The re-login is the supervisor's: recovering while it logs in, shown with the counter once the page is back.
    const size_t beforeRelogin = watcher->On(Topics.Status()).size();
    // The state "recovering" may be replaced before StatusWhere looks, as that sees just the
    // latest status. SeenState therefore searches all statuses recorded from beforeRelogin on,
    // which also keeps earlier ones out.
    EXPECT_TRUE(Send(R"({"cmd":"relogin","id":2})").value(QStringLiteral("ok")).toBool());
    EXPECT_FALSE(StatusWhere([](const QJsonObject &s) {
                     return IsShown(s) && s.value(QStringLiteral("relogins")).toInt() == 1;
                 }).isEmpty());
    EXPECT_TRUE(SeenState("recovering", beforeRelogin));

    EXPECT_TRUE(Send(R"({"cmd":"zoom","percent":150})").value(QStringLiteral("ok")).toBool());
    EXPECT_FALSE(
        StatusWhere([](const QJsonObject &s) { return s.value(QStringLiteral("zoom")).toInt() == 150; }).isEmpty());

    EXPECT_TRUE(Send(R"({"cmd":"message","text":"请检查二号泵"})").value(QStringLiteral("ok")).toBool());

    // Counting the pictures first makes Next wait for one that arrives after this command.
    const size_t shots = watcher->On(Topics.Screenshot()).size();
    EXPECT_TRUE(Send(R"({"cmd":"screenshot"})").value(QStringLiteral("ok")).toBool());
    // Bytes that are not a PNG, or none at all after the time limit, give a null image.
    const QImage shot = QImage::fromData(watcher->Next(Topics.Screenshot(), shots), "PNG");
    EXPECT_FALSE(shot.isNull());
    if (qEnvironmentVariableIsSet("QUV_SCREENSHOT_DIR"))
        shot.save(qEnvironmentVariable("QUV_SCREENSHOT_DIR") + "/fleet-message.png");
    EXPECT_GT(shot.width(), 100);

    // Positions count from zero in the order the fixture adds its items: 0 is the demo project, 1
    // is "plain" and 2 is the copy with the wrong password. Position 5 is past the end.
    EXPECT_TRUE(Send(R"({"cmd":"run","position":1})").value(QStringLiteral("ok")).toBool());
    EXPECT_FALSE(StatusWhere([](const QJsonObject &s) {
                     return s.value(QStringLiteral("item")).toObject().value(QStringLiteral("name")) == "看板 plain";
                 }).isEmpty());
    const QJsonObject missing = Send(R"({"cmd":"run","position":5,"id":"x"})");
    // Comparing with an explicit false matters: if no reply came, the value would be undefined,
    // which differs from false, so silence cannot pass as a refusal.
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

    // The first payload is JSON cut short, the second 1,048,576 opening braces. Each must get a
    // refusal of its own, and the reload that follows shows that the runner still takes commands.
    for (const QByteArray &payload : {QByteArray("{\"cmd\":"), QByteArray(1024 * 1024, '{')})
        EXPECT_EQ(Send(payload).value(QStringLiteral("ok")), QJsonValue(false));
    EXPECT_TRUE(Send(R"({"cmd":"reload"})").value(QStringLiteral("ok")).toBool()) << "still answering";
}

// The kernel closes a killed runner's connection, and the broker publishes its will at once, not after the
// keep-alive's minute and a half.
TEST_F(RunnerFleetTest, KilledRunnerShowsOfflineAtOnce)
{
    // Waiting for the shown page makes sure the runner is connected to the broker before it is
    // killed.
    ASSERT_FALSE(StatusWhere(IsShown).isEmpty());
    ::kill(pid_t(runner.processId()), SIGKILL);
    ASSERT_TRUE(runner.waitForFinished(10000));
    // The clock starts once the process is known to be gone. The wait allows 30 s although the
    // limit is 5 s, so a late message fails on its time and not as a missing one.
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
    // A process killed by the signal would report CrashExit, so both checks together show that the
    // runner handled SIGTERM and returned from its own main.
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
    // A new watcher is used because the old one still holds messages from before the restart;
    // counting from 0 here accepts only what reached this one.
    EXPECT_EQ(after.Next(Topics.Online(), 0, 60000), QByteArray("1"));
    EXPECT_EQ(Json(after.Next(Topics.Status(), 0, 60000)).value(QStringLiteral("state")).toString(),
              QStringLiteral("shown"));
}

TEST_F(RunnerFleetTest, KilledRenderProcessIsRecoveredAndCounted)
{
    ASSERT_FALSE(StatusWhere(IsShown).isEmpty());
    // The process is looked up while the page is shown, and the helper answers 0 when it finds
    // none. That must never reach kill, where 0 addresses the caller's own process group.
    const qint64 renderer = RendererPid();
    ASSERT_GT(renderer, 0);
    // Marks where the search for "recovering" begins, so that a status from before the kill cannot
    // satisfy it.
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
    // The runner's data file holds the service's address with this port, so the port is kept
    // before the process object goes and the replacement is started on it.
    const int port = cloud->httpPort;
    cloud.reset();
    // The page already shown does not need the service, so a reload makes the runner notice the
    // outage. The command itself is answered with ok even though the load then fails.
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
    // The old error must be gone from the shown status, while relogins is checked as a lower bound
    // because the number of attempts during the outage is not fixed.
    const QJsonObject back = StatusWhere(IsShown, 90000);
    ASSERT_FALSE(back.isEmpty()) << "not shown again";
    EXPECT_TRUE(back.value(QStringLiteral("error")).toString().isEmpty());
    EXPECT_GE(back.value(QStringLiteral("relogins")).toInt(), 1);
}

// The flood is published in full before the zoom command, so the zoom has to wait behind up to
// 1000 screenshot commands. Its answer within a second shows that they do not hold up the panel.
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
    // Send would take the next reply on the topic, which here could belong to a screenshot, so the
    // reply is found by its id.
    ASSERT_TRUE(WaitFor([&] { return !ReplyTo(QStringLiteral("after")).isEmpty(); }, 10000)) << "no answer";
    EXPECT_LT(answered.elapsed(), 1000);
    EXPECT_TRUE(ReplyTo(QStringLiteral("after")).value(QStringLiteral("ok")).toBool());
    // Id 999 is the last of the flood, so its reply is awaited before the pictures are counted. At
    // most three may have been published for the 1000 commands: answering a command does not mean
    // taking a picture for it.
    ASSERT_TRUE(WaitFor([&] { return !ReplyTo(999).isEmpty(); }, 10000)) << "not every screenshot was answered";
    EXPECT_LE(watcher->On(Topics.Screenshot()).size() - shots, 3u);
    EXPECT_FALSE(
        StatusWhere([](const QJsonObject &s) { return s.value(QStringLiteral("zoom")).toInt() == 110; }).isEmpty());
}

// A command left retained on the broker before the runner starts, e.g. by `mosquitto_pub -r`.
class RunnerRetainedCommandTest : public RunnerFleetTest {
  protected:
    // SetUp calls this after the watcher has connected and before the runner starts, so the
    // command already lies on the broker when the runner subscribes.
    void BeforeStart() override
    {
        ASSERT_TRUE(watcher->Publish(Topics.Command(), R"({"cmd":"run","position":1,"id":"old"})", true));
        // This client subscribes after the publishing, so the command can reach it only if the
        // broker retained it.
        TopicWatcher check(broker.Url(), {Topics.Command()});
        ASSERT_FALSE(check.Next(Topics.Command()).isEmpty()) << "the broker did not keep it";
    }
};

TEST_F(RunnerRetainedCommandTest, IsNotRunAtStartNorAfterAReconnect)
{
    ASSERT_FALSE(StatusWhere(IsShown).isEmpty());
    // The retained command is not dropped silently: it gets a reply with its own id and an error
    // that says why.
    ASSERT_TRUE(WaitFor([&] { return !ReplyTo(QStringLiteral("old")).isEmpty(); }, 30000));
    EXPECT_TRUE(
        ReplyTo(QStringLiteral("old")).value(QStringLiteral("error")).toString().contains(QStringLiteral("retained")));
    // Each connection of the runner publishes "1" on the online topic, so a higher count later
    // proves that it has reconnected.
    const size_t births = Count(Topics.Online(), "1");
    {
        // The broker ends the runner's connection for a client with its id; the runner connects again and is handed
        // the retained command again.
        TMqttOptions options;
        options.Broker = *ParseBrokerUrl(broker.Url(), nullptr);
        // MQTT allows one connection per client id, so the broker closes the runner's when this
        // one arrives. The block ends the intruder before the wait for the reconnect, as two
        // clients with one id would keep displacing each other.
        options.ClientId = QStringLiteral("quvdesk-") + Topics.Panel;
        TMqttClient intruder(options);
        ASSERT_TRUE(intruder.Start());
        ASSERT_TRUE(WaitFor([&] { return intruder.IsConnected(); }));
    }
    ASSERT_TRUE(WaitFor([&] { return Count(Topics.Online(), "1") > births; }, 30000)) << "no reconnect";
    // The live reload closes the observation: by the time it is answered, exactly one reply may
    // have been added since the reconnect. A second refusal of "old" in between would make it two.
    const size_t replies = watcher->On(Topics.Reply()).size();
    EXPECT_TRUE(Send(R"({"cmd":"reload","id":"live"})").value(QStringLiteral("ok")).toBool());
    EXPECT_EQ(watcher->On(Topics.Reply()).size(), replies + 1) << "the retained command was answered again";
    const auto statuses = watcher->On(Topics.Status());
    // The retained command asked for position 1, which is "看板 plain", so no status since the start
    // may name that item.
    EXPECT_TRUE(std::none_of(statuses.begin(), statuses.end(), [](const SeenMessage &seen) {
        return Json(seen.Payload).value(QStringLiteral("item")).toObject().value(QStringLiteral("name")) ==
               "看板 plain";
    })) << "the retained command ran";
}

TEST_F(RunnerSignedCommandTest, CarriesOutSignedCommandsOnly)
{
    ASSERT_FALSE(StatusWhere(IsShown).isEmpty());
    const QString zoom = QStringLiteral(R"({"cmd":"zoom","percent":130})");
    // Send here is the fixture's overload that runs QuvDeskTool, not the one that publishes a
    // payload. Without --key the command goes out unsigned, and the tool passes the runner's
    // refusal on as exit code 1 and its text.
    ToolRun run = Send({zoom});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_TRUE(run.out.contains(QStringLiteral("signed commands only"))) << run.out.toStdString();
    // secretKey belongs to the pair whose public half ExtraConfig gave the runner, so the same
    // command is now accepted.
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

    // The returned function keeps the pointer, not a copy of the text, so state must outlive it;
    // string literals do. The page must be shown as well as the display state match.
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
    // The order matters: "on" and "off" override the schedule in turn, and "auto" must then bring
    // back "schedule-off". That differs from "off", so a held state cannot be mistaken for the
    // schedule's.
    const struct {
        const char *mode;
        const char *state;
    } table[] = {{"on", "on"}, {"off", "off"}, {"auto", "schedule-off"}};
    for (const auto &row : table) {
        // The raw string ends inside the open quote of mode, so the first row gives
        // {"cmd":"display","id":"d","mode":"on"}.
        const QJsonObject reply = Send(QByteArray(R"({"cmd":"display","id":"d","mode":")") + row.mode + "\"}");
        EXPECT_TRUE(reply.value(QStringLiteral("ok")).toBool()) << row.mode;
        EXPECT_FALSE(StatusWhere(Display(row.state)).isEmpty()) << row.mode;
    }
    // A mode outside the table is answered with a refusal rather than ignored.
    const QJsonObject refused = Send(R"({"cmd":"display","mode":"dim"})");
    EXPECT_EQ(refused.value(QStringLiteral("ok")), QJsonValue(false));
}
