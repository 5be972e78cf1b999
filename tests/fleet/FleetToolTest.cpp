/*
 * Tests the tool's fleet, send and keygen commands from the outside, by arguments, standard input,
 * output and exit code. Most tests add fake panels through the fixture, run the tool and then look
 * both at its output and at the calls the panel recorded, which shows whether a command really got
 * there. Exit code 0 stands for success, 1 for a command that failed or was refused, and 2 for
 * arguments the tool does not accept. The last test uses a broker with an account in place of the
 * fixture's.
 */
#include "FleetToolFixture.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

TEST_F(FleetToolTest, FleetPrintsOneLinePerPanel)
{
    // Added before hall1-01 but expected after it, so the table must be ordered by panel and not
    // by arrival. Only the start of this panel's line is compared, which leaves its error column
    // out.
    AddPanel(QStringLiteral("hall1-02"), QStringLiteral("waiting")).Now.Error = QStringLiteral("unused");
    AddPanel(QStringLiteral("hall1-01"), QStringLiteral("shown"));
    const ToolRun run = Run({QStringLiteral("fleet"), broker.Url()});
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    const QStringList lines = run.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 3) << run.out.toStdString();
    EXPECT_EQ(lines[0], QStringLiteral("PANEL\tONLINE\tSTATE\tITEM\tSINCE\tERROR"));
    // The whole line is compared: the tab at the end belongs to the empty ERROR column.
    EXPECT_EQ(lines[1], QStringLiteral("hall1-01\t1\tshown\t二号车间 (Lumiface)\t2026-12-14T08:00:00Z\t"));
    EXPECT_TRUE(lines[2].startsWith(QStringLiteral("hall1-02\t1\twaiting\t"))) << lines[2].toStdString();

    const ToolRun json = Run({QStringLiteral("fleet"), broker.Url(), QStringLiteral("--json")});
    EXPECT_EQ(json.exitCode, 0);
    const QJsonArray rows = QJsonDocument::fromJson(json.out.toUtf8()).array();
    // The JSON form has no header, so two panels give two rows where the table has three lines.
    ASSERT_EQ(rows.size(), 2) << json.out.toStdString();
    EXPECT_EQ(rows[0].toObject().value(QStringLiteral("panel")).toString(), QStringLiteral("hall1-01"));
    // Online is a JSON boolean here, not the 1 of the table.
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
    // Reads what is new, adds it to `out` and counts the lines so far; it has to be called again
    // for the count to move.
    const auto lines = [&] {
        out += tool.readAllStandardOutput();
        return out.count('\n');
    };
    // Waits for the header and the first line of p1. If the state changed earlier, the tool could
    // print "recovering" in its first table and no third line would follow.
    ASSERT_TRUE(WaitFor([&] { return lines() >= 2; })) << "no table";
    panel.Now.State = QStringLiteral("recovering");
    panel.Change();
    // The count shows that a line was added, the text that it is the one for the new state.
    EXPECT_TRUE(WaitFor([&] { return lines() >= 3 && out.contains("p1\t1\trecovering"); })) << out.toStdString();
    tool.kill();
    tool.waitForFinished();
}

TEST_F(FleetToolTest, SendPrintsTheReplyAndFailsWhenNotOk)
{
    FakePanel &panel = AddPanel(QStringLiteral("p1"), QStringLiteral("shown"));
    ToolRun run =
        Run({QStringLiteral("send"), broker.Url(), QStringLiteral("p1"), QStringLiteral(R"({"cmd":"reload"})")});
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_TRUE(run.out.contains(QStringLiteral("\"ok\":true"))) << run.out.toStdString();
    EXPECT_EQ(panel.Calls, QStringList{QStringLiteral("reload")});

    // An unknown command is well-formed input to the tool, so it ends as a reply that is not ok
    // with exit code 1, not as wrong usage with 2.
    run = Run({QStringLiteral("send"), broker.Url(), QStringLiteral("p1"), QStringLiteral(R"({"cmd":"fly"})")});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_TRUE(run.out.contains(QStringLiteral("\"ok\":false"))) << run.out.toStdString();

    // Text that is not JSON ends the same way, with the failure on standard output where a script
    // looks for the reply.
    run = Run({QStringLiteral("send"), broker.Url(), QStringLiteral("p1"), QStringLiteral("not json")});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_TRUE(run.out.contains(QStringLiteral("\"ok\":false"))) << run.out.toStdString();
}

TEST_F(FleetToolTest, SendToAnAbsentPanelTimesOut)
{
    const QString reload = QStringLiteral(R"({"cmd":"reload"})");
    QElapsedTimer timer;
    timer.start();
    ToolRun run = Run({QStringLiteral("send"), broker.Url(), QStringLiteral("nobody"), reload, QStringLiteral("--wait"),
                       QStringLiteral("500")});
    // The time includes starting the process and connecting, so the bound is far above the 500 ms
    // asked for; it only shows that --wait replaced a longer default.
    EXPECT_LT(timer.elapsed(), 5000);
    EXPECT_EQ(run.exitCode, 1);
    // The 500 milliseconds are printed as 0.5 s.
    EXPECT_TRUE(run.err.contains(QStringLiteral("no reply from panel nobody within 0.5 s"))) << run.err.toStdString();

    // Zero, a negative number, a word, and one millisecond more than an hour: all are refused as
    // wrong usage, with code 2, before any waiting.
    for (const char *wait : {"0", "-5", "soon", "3600001"}) {
        run = Run({QStringLiteral("send"), broker.Url(), QStringLiteral("nobody"), reload, QStringLiteral("--wait"),
                   QString::fromLatin1(wait)});
        EXPECT_EQ(run.exitCode, 2) << wait;
        EXPECT_TRUE(run.err.contains(QStringLiteral("--wait takes milliseconds"))) << run.err.toStdString();
    }
}

TEST_F(FleetToolTest, KeygenAndSendWithTheKeyCommandAPanelThatTakesSignedCommandsOnly)
{
    QTemporaryDir dir;
    const QString key = dir.filePath(QStringLiteral("admin.key"));
    ToolRun run = Run({QStringLiteral("keygen"), key, QStringLiteral("--comment"), QStringLiteral("li@ops")});
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    // Qt may report the rights of the current user beside those of the owner, so the user bits are
    // masked out. What is left must be exactly owner read and write, with nothing for group or
    // others.
    EXPECT_EQ(QFileInfo(key).permissions() & ~(QFileDevice::ReadUser | QFileDevice::WriteUser),
              QFileDevice::ReadOwner | QFileDevice::WriteOwner)
        << "the secret key is readable by others";
    // The file exists now, and a second keygen must fail rather than overwrite a key that panels
    // may already list.
    EXPECT_EQ(Run({QStringLiteral("keygen"), key}).exitCode, 1) << "a key was replaced";

    // Keygen puts the public key beside the secret one under the added suffix .pub. Giving that
    // file to the panel makes it insist on signed commands.
    FakePanel &panel = AddPanel(QStringLiteral("p1"), QStringLiteral("shown"), key + QStringLiteral(".pub"));
    const QString command = QStringLiteral(R"({"cmd":"zoom","percent":150})");
    run = Run({QStringLiteral("send"), broker.Url(), QStringLiteral("p1"), command, QStringLiteral("--key"), key});
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString() << run.out.toStdString();
    EXPECT_EQ(panel.Calls, QStringList{QStringLiteral("zoom 150")});

    // The same command without a key: the panel itself refuses, so the reason comes in the reply
    // on standard output.
    run = Run({QStringLiteral("send"), broker.Url(), QStringLiteral("p1"), command});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_TRUE(run.out.contains(QStringLiteral("signed commands only"))) << run.out.toStdString();
    // Another administrator's key that the panel does not list.
    const QString other = dir.filePath(QStringLiteral("other.key"));
    ASSERT_EQ(Run({QStringLiteral("keygen"), other}).exitCode, 0);
    run = Run({QStringLiteral("send"), broker.Url(), QStringLiteral("p1"), command, QStringLiteral("--key"), other});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_TRUE(run.out.contains(QStringLiteral("does not know"))) << run.out.toStdString();
    // Still only the zoom from the first send: neither the unsigned command nor the one with the
    // unlisted key reached the panel's operations.
    EXPECT_EQ(panel.Calls.size(), 1);

    // Read permission for others is enough for the tool to turn the key down. This time the reason
    // is on the error stream, because the tool and not the panel refuses.
    ASSERT_TRUE(QFile::setPermissions(key, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadOther));
    run = Run({QStringLiteral("send"), broker.Url(), QStringLiteral("p1"), command, QStringLiteral("--key"), key});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_TRUE(run.err.contains(QStringLiteral("may be read by others"))) << run.err.toStdString();
}

TEST_F(FleetToolTest, FleetOutputHoldsNoControlCharactersFromTheBroker)
{
    // What a hostile client can put in a status: clear the screen, set the title, ring, overwrite the line, a C1
    // introducer and a right-to-left override.
    const QString hostile = QStringLiteral("\x1b[2J\x1b]0;owned\x07\r\x1b[1A\x7f") + QChar(0x9b) +
                            QStringLiteral("31m") + QChar(0x202e) + QStringLiteral("\t\n工\\n");
    // The same text is used as state, error and item name, so several columns are tested at once.
    // For p1 it goes through a real link, for p2 it is published directly.
    FakePanel &panel = AddPanel(QStringLiteral("p1"), hostile);
    panel.Now.Error = hostile;
    panel.Now.ItemName = hostile;
    panel.Change();
    TopicWatcher publisher(broker.Url(), {});
    ASSERT_TRUE(publisher.WaitConnected());
    // The online topic is bound to no format by the broker either, so it carries an escape
    // sequence after its 1.
    publisher.Publish(QStringLiteral("quvdesk/p2/online"), "1\x1b[2J", true);
    // (Mosquitto refuses control characters in topics, so the panel's name in one cannot be tried here.)
    publisher.Publish(QStringLiteral("quvdesk/p2/status"), StatusJson(panel.Now), true);

    // Tells whether output is free of bytes that could steer a terminal. Tab and newline are let
    // through because the table itself is built from them.
    const auto clean = [](const QByteArray &out) {
        for (qsizetype i = 0; i < out.size(); ++i) {
            // Plain char may be signed, which would make bytes from 0x80 up negative and break the
            // comparisons below.
            const auto byte = uchar(out[i]);
            if ((byte < 0x20 && byte != '\t' && byte != '\n') || byte == 0x7f)
                return false;
            // C1 controls in UTF-8 (C2 80..C2 9F) and the bidirectional overrides (E2 80 AA..AE, E2 81 A6..A9).
            if (byte == 0xc2 && i + 1 < out.size() && uchar(out[i + 1]) >= 0x80 && uchar(out[i + 1]) <= 0x9f)
                return false;
            // One range over three bytes, from U+202A to U+2069, so the characters between the two
            // groups are refused as well. Near the end mid() returns fewer bytes, which sort below
            // the lower bound.
            if (byte == 0xe2 && out.mid(i, 3) >= "\xe2\x80\xaa" && out.mid(i, 3) <= "\xe2\x81\xa9")
                return false;
        }
        return true;
    };
    TopicWatcher statuses(broker.Url(), {QStringLiteral("quvdesk/+/status")});
    // The tool must not start before the broker holds the statuses of both p1 and p2, or the table
    // could lack a panel.
    ASSERT_TRUE(WaitFor([&] { return statuses.Count() >= 2; })) << "the broker did not keep the statuses";
    const ToolRun table = Run({QStringLiteral("fleet"), broker.Url()});
    EXPECT_EQ(table.exitCode, 0) << table.err.toStdString();
    EXPECT_TRUE(clean(table.out.toUtf8())) << table.out.toStdString();
    const QStringList lines = table.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 3) << "a field split a line: " << table.out.toStdString();
    // Six columns make five tabs. The text contains a tab of its own, so an unescaped one would
    // raise the count.
    for (const QString &line : lines)
        EXPECT_EQ(line.count(QLatin1Char('\t')), 5) << line.toStdString();
    EXPECT_TRUE(lines[1].startsWith(
        QStringLiteral("p1\t1\t\\x1b[2J\\x1b]0;owned\\x07\\r\\x1b[1A\\x7f\\x9b31m\\u202e\\t\\n工\\\\n\t")))
        << lines[1].toStdString();

    // The JSON reads back as the very text, and is as clean.
    const ToolRun json = Run({QStringLiteral("fleet"), broker.Url(), QStringLiteral("--json")});
    EXPECT_TRUE(clean(json.out.toUtf8())) << json.out.toStdString();
    const QJsonArray rows = QJsonDocument::fromJson(json.out.toUtf8()).array();
    ASSERT_EQ(rows.size(), 2) << json.out.toStdString();
    // Escaping must lose nothing: parsing the JSON gives back the text the panel set.
    EXPECT_EQ(rows[0].toObject().value(QStringLiteral("status")).toObject().value(QStringLiteral("error")).toString(),
              hostile);

    QProcess watch;
    watch.start(QStringLiteral(QUVDESKTOOL_PATH), {QStringLiteral("fleet"), broker.Url(), QStringLiteral("--watch")});
    QByteArray out;
    ASSERT_TRUE(WaitFor([&] {
        out += watch.readAllStandardOutput();
        // The header and the lines of p1 and p2, before p1 changes again.
        return out.count('\n') >= 3;
    }));
    panel.Now.State = QStringLiteral("waiting\x1b[5m");
    panel.Change();
    EXPECT_TRUE(WaitFor([&] {
        out += watch.readAllStandardOutput();
        // The new state has to appear in its escaped form; the raw byte would not match.
        return out.contains("waiting\\x1b[5m");
    })) << out.toStdString();
    watch.kill();
    watch.waitForFinished();
    EXPECT_TRUE(clean(out)) << out.toStdString();

    // A reply's error text comes from the panel's side too.
    panel.Answer = hostile;
    const ToolRun sent =
        Run({QStringLiteral("send"), broker.Url(), QStringLiteral("p1"), QStringLiteral(R"({"cmd":"reload"})")});
    EXPECT_EQ(sent.exitCode, 1);
    EXPECT_TRUE(clean(sent.out.toUtf8())) << sent.out.toStdString();
    EXPECT_EQ(QJsonDocument::fromJson(sent.out.toUtf8()).object().value(QStringLiteral("error")).toString(), hostile);
}

TEST(FleetToolSecured, PasswordComesFromStandardInput)
{
    // Stands outside the fixture because it needs a broker that asks for a user and password.
    MosquittoBroker broker({true, QStringLiteral("admin"), QStringLiteral("Hall-Admin-1")});
    if (!broker.Problem().isEmpty())
        GTEST_SKIP() << broker.Problem().toStdString();
    // May block in waitForFinished, unlike the fixture's Run, because no panel in this process has
    // to answer meanwhile.
    const auto run = [&](const QByteArray &password) {
        QProcess tool;
        tool.start(QStringLiteral(QUVDESKTOOL_PATH),
                   {QStringLiteral("fleet"), broker.Url(), QStringLiteral("--user"), QStringLiteral("admin"),
                    QStringLiteral("--ca-file"), broker.CaFile()});
        // The password is one line of input, so it does not appear among the process arguments.
        tool.write(password + "\n");
        tool.closeWriteChannel();
        EXPECT_TRUE(tool.waitForFinished(20000));
        return std::make_pair(tool.exitCode(), QString::fromUtf8(tool.readAllStandardError()));
    };
    const auto good = run("Hall-Admin-1");
    // No panel is connected, and an empty fleet still counts as success.
    EXPECT_EQ(good.first, 0) << good.second.toStdString();
    const auto bad = run("wrong");
    EXPECT_EQ(bad.first, 1);
    // The text stops before the letter where the spellings "authorised" and "authorized" part.
    EXPECT_TRUE(bad.second.contains(QStringLiteral("not authori"), Qt::CaseInsensitive)) << bad.second.toStdString();
}

} // namespace
