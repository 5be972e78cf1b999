/*
 * Runs the command-line tool as a child process against a broker of the test's own, while fake
 * panels behind real links answer from the test process. AddPanel returns once the panel's status
 * has come back from the broker, so a tool started afterwards can find it. Run collects the exit
 * code and both output streams.
 */
#pragma once

#include "FleetTestSupport.h"
#include "MosquittoBroker.h"
#include "fleet/FleetLink.h"

#include <QProcess>

#include "ToolRun.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

// QuvDeskTool beside panels that answer in this process, so the event loop runs while it waits.
class FleetToolTest : public ::testing::Test {
  protected:
    void SetUp() override
    {
        // Without a usable broker the tests are skipped, not failed.
        if (!broker.Problem().isEmpty())
            GTEST_SKIP() << broker.Problem().toStdString();
    }

    // Starts a link for a panel with that id (in those groups) and waits for its status on the broker.
    FakePanel &AddPanel(const QString &id, const QString &state, const QString &keyFile = QString(),
                        const QStringList &groups = {})
    {
        auto panel = std::make_unique<FakePanel>();
        panel->Now = ShownStatus();
        panel->Now.State = state;
        TFleetSettings settings;
        settings.Mqtt.Broker = *ParseBrokerUrl(broker.Url(), nullptr);
        settings.Mqtt.CaFile = broker.CaFile();
        settings.PanelId = id;
        settings.TopicRoot = QStringLiteral("quvdesk");
        settings.CommandKeyFile = keyFile;
        settings.Groups = groups;
        auto link = std::make_unique<TFleetLink>(settings, *panel);
        EXPECT_TRUE(link->Start());
        // A separate client does the waiting, which shows that the status went through the broker
        // and not just that the link started.
        TopicWatcher watcher(broker.Url(), {link->Topics().Status()});
        EXPECT_FALSE(watcher.Next(link->Topics().Status()).isEmpty());
        links.push_back(std::move(link));
        panels.push_back(std::move(panel));
        // The vector holds pointers, so this reference stays valid when later panels make it grow.
        return *panels.back();
    }

    ToolRun Run(const QStringList &args, const QByteArray &input = QByteArray(), int ms = 20000)
    {
        QProcess tool;
        tool.start(QStringLiteral(QUVDESKTOOL_PATH), args);
        tool.write(input);
        tool.closeWriteChannel();
        // Polls instead of blocking in waitForFinished, because the panels need this thread to
        // reply to the tool.
        EXPECT_TRUE(WaitFor([&] { return tool.state() == QProcess::NotRunning; }, ms)) << "tool hangs";
        if (tool.state() != QProcess::NotRunning) {
            tool.kill();
            tool.waitForFinished();
        }
        // A tool that crashed or was killed after `ms` gives -1, apart from the codes 0, 1 and 2
        // that the tests expect.
        return {tool.exitStatus() == QProcess::NormalExit ? tool.exitCode() : -1,
                QString::fromUtf8(tool.readAllStandardOutput()), QString::fromUtf8(tool.readAllStandardError())};
    }

    // Members are destroyed in reverse order: the links go before the panels they refer to, and
    // the broker goes last.
    MosquittoBroker broker;
    std::vector<std::unique_ptr<FakePanel>> panels;
    std::vector<std::unique_ptr<TFleetLink>> links;
};
