/*
 * Checks what the tool prints and saves: the offline state in the table, the lines of watch mode,
 * the error for an unreachable broker and the picture file of a screenshot. The tests change a
 * fake panel or publish retained topics by hand, run the tool, and compare its output streams,
 * exit code and files. Watch mode does not end by itself, so its test drives a QProcess directly
 * instead of using Run.
 */
#include "FleetToolFixture.h"

#include <QFile>
#include <QTemporaryDir>

namespace {

TEST_F(FleetToolTest, AnOfflinePanelReadsOffline)
{
    AddPanel(QStringLiteral("p1"), QStringLiteral("shown"));
    // A panel that went away: its last status says shown, its will says 0.
    TopicWatcher publisher(broker.Url(), {});
    ASSERT_TRUE(publisher.WaitConnected());
    // Nothing in this process stands behind p2; it exists only as these two retained messages.
    publisher.Publish(QStringLiteral("quvdesk/p2/status"), StatusJson(ShownStatus()), true);
    publisher.Publish(QStringLiteral("quvdesk/p2/online"), "0", true);
    // The online message was published last, so the test takes its arrival at a second client as
    // the sign that the broker has both.
    TopicWatcher online(broker.Url(), {QStringLiteral("quvdesk/p2/online")});
    ASSERT_FALSE(online.Next(QStringLiteral("quvdesk/p2/online")).isEmpty());

    const ToolRun run = Run({QStringLiteral("fleet"), broker.Url()});
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    const QStringList lines = run.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // The header and one line for each of the two panels.
    ASSERT_EQ(lines.size(), 3) << run.out.toStdString();
    EXPECT_EQ(lines[0], QStringLiteral("PANEL\tONLINE\tSTATE\tITEM\tSINCE\tERROR"));
    EXPECT_TRUE(lines[1].startsWith(QStringLiteral("p1\t1\tshown\t"))) << lines[1].toStdString();
    // The 0 of the online topic overrides the state "shown" in the stored status, while the item
    // still comes from that status.
    EXPECT_TRUE(lines[2].startsWith(QStringLiteral("p2\t0\toffline\t二号车间 (Lumiface)\t"))) << lines[2].toStdString();
}

TEST_F(FleetToolTest, WatchPrintsALineOnlyWhenAShownColumnChanges)
{
    FakePanel &panel = AddPanel(QStringLiteral("p1"), QStringLiteral("shown"));
    QProcess tool;
    tool.start(QStringLiteral(QUVDESKTOOL_PATH), {QStringLiteral("fleet"), QStringLiteral("--watch"), broker.Url()});
    QByteArray out;
    // Each read returns only the new bytes, so they are gathered in `out` and the newlines are
    // counted over the whole of it.
    const auto lines = [&] {
        out += tool.readAllStandardOutput();
        return out.count('\n');
    };
    // The header and p1's first line must be out before the panel changes, or the change could
    // already be part of the table.
    ASSERT_TRUE(WaitFor([&] { return lines() >= 2; })) << "no table";
    // Figures that the table does not show change, and the same status comes again: no line.
    panel.Now.Loads += 3;
    panel.Now.PssMb = 512;
    panel.Change();
    panel.Change();
    panel.Now.Error = QStringLiteral("无法连接服务器（#12029）");
    panel.Change();
    // Of the three changes only the error may add a line. Had an earlier one printed something, it
    // would stand at printed[2], without the error text, and the check at the end would fail.
    EXPECT_TRUE(WaitFor([&] { return lines() >= 3; }))
        << out.toStdString() << tool.readAllStandardError().toStdString() << int(tool.state());
    tool.kill();
    tool.waitForFinished();
    const QStringList printed = QString::fromUtf8(out).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    ASSERT_EQ(printed.size(), 3) << out.toStdString();
    EXPECT_EQ(printed[0], QStringLiteral("PANEL\tONLINE\tSTATE\tITEM\tSINCE\tERROR"));
    EXPECT_TRUE(printed[1].startsWith(QStringLiteral("p1\t1\tshown\t"))) << printed[1].toStdString();
    // ERROR is the last column, so the line ends with it.
    EXPECT_TRUE(printed[2].endsWith(QStringLiteral("\t无法连接服务器（#12029）"))) << printed[2].toStdString();
}

TEST_F(FleetToolTest, UnreachableBrokerSaysItCannotConnect)
{
    // The broker is stopped but its URL is still used, so the tool tries an address where nothing
    // answers.
    broker.Stop();
    const QString cannot = QStringLiteral("QuvDeskTool: cannot connect to the broker at ") + broker.Url();
    // Five seconds is the limit for the tool to give up; past it Run kills the tool and reports
    // -1.
    const ToolRun fleet = Run({QStringLiteral("fleet"), broker.Url()}, QByteArray(), 5000);
    EXPECT_EQ(fleet.exitCode, 1);
    EXPECT_TRUE(fleet.err.startsWith(cannot)) << fleet.err.toStdString();
    // No connection was ever made, so the message must not speak of a lost one.
    EXPECT_FALSE(fleet.err.contains(QStringLiteral("lost"))) << fleet.err.toStdString();
    EXPECT_TRUE(fleet.out.isEmpty()) << fleet.out.toStdString();
    const ToolRun send =
        Run({QStringLiteral("send"), broker.Url(), QStringLiteral("p1"), QStringLiteral(R"({"cmd":"reload"})")},
            QByteArray(), 5000);
    EXPECT_EQ(send.exitCode, 1);
    EXPECT_TRUE(send.err.startsWith(cannot)) << send.err.toStdString();
}

TEST_F(FleetToolTest, SendScreenshotWithOutputSavesThePicture)
{
    FakePanel &panel = AddPanel(QStringLiteral("p1"), QStringLiteral("shown"));
    // The lengths are given because the last literal starts with a zero byte and would otherwise
    // count as empty. The picture has 8 + 200000 + 4 = 200012 bytes, and the zero byte shows
    // whether anything on the way treats it as text.
    panel.Png = QByteArray("\x89PNG\r\n\x1a\n", 8) + QByteArray(200000, 'x') + QByteArray("\0end", 4);
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("p1.png"));
    const QString screenshot = QStringLiteral(R"({"cmd":"screenshot"})");
    // The options before the arguments.
    ToolRun run =
        Run({QStringLiteral("send"), QStringLiteral("--output"), file, broker.Url(), QStringLiteral("p1"), screenshot});
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_TRUE(run.out.contains(QStringLiteral("\"ok\":true"))) << run.out.toStdString();
    QFile saved(file);
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    EXPECT_TRUE(saved.readAll() == panel.Png) << "the file is not the panel's picture";
    // One run of the tool asks the panel for one picture.
    EXPECT_EQ(panel.Calls, QStringList{QStringLiteral("screenshot")});

    // A panel that cannot take one: the reply says why and no file is written. (Panels of their own: each takes
    // one screenshot a second.)
    AddPanel(QStringLiteral("p2"), QStringLiteral("shown")).Png.clear();
    const QString none = dir.filePath(QStringLiteral("none.png"));
    run =
        Run({QStringLiteral("send"), broker.Url(), QStringLiteral("p2"), screenshot, QStringLiteral("--output"), none});
    // The fake panel hands over an empty picture with no error text, and that alone has to end as
    // a reply that is not ok.
    EXPECT_EQ(run.exitCode, 1) << run.err.toStdString();
    EXPECT_TRUE(run.out.contains(QStringLiteral("\"ok\":false"))) << run.out.toStdString();
    EXPECT_FALSE(QFile::exists(none));

    // A folder that cannot be written: the reason, exit 1.
    AddPanel(QStringLiteral("p3"), QStringLiteral("shown"));
    // The folder "missing" is not created, so the picture arrives but its file cannot be opened.
    // The reason goes to the error stream.
    run = Run({QStringLiteral("send"), broker.Url(), QStringLiteral("p3"), screenshot, QStringLiteral("--output"),
               dir.filePath(QStringLiteral("missing/p1.png"))});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_TRUE(run.err.startsWith(QStringLiteral("QuvDeskTool: cannot write "))) << run.err.toStdString();
}

} // namespace
