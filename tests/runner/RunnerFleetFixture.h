#pragma once

// QuvDeskRun with its fleet link on, against the stand-in service and a Mosquitto broker started here: the program
// in a folder of its own beside a data file and a configuration that names the broker, and what it publishes.
#include "FakeCloudProcess.h"
#include "FleetTestSupport.h"
#include "MosquittoBroker.h"
#include "ToolRun.h"
#include "common/ProcessTree.h"
#include "fleet/FleetProtocol.h"
#include "items/ItemManager.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>

inline const TFleetTopics Topics{QStringLiteral("quvdesk"), QStringLiteral("panel-test")};

inline QJsonObject Json(const QByteArray &bytes)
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
