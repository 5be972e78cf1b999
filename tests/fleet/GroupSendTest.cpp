// QuvDeskTool send --group and --all against panels on a real broker.
#include "FleetToolFixture.h"

#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

const QString Reload = QStringLiteral(R"({"cmd":"reload"})");
const QStringList Line1{QStringLiteral("line1")};

// The panel and what follows it on each line of the tool's output, in order.
std::vector<std::pair<QString, QString>> Lines(const QString &out)
{
    // Only the first tab separates: section(1) keeps the rest of the line, later tabs included.
    // "gone\tno reply (offline)" becomes the pair "gone" and "no reply (offline)".
    std::vector<std::pair<QString, QString>> lines;
    for (const QString &line : out.split(QLatin1Char('\n'), Qt::SkipEmptyParts))
        lines.emplace_back(line.section(QLatin1Char('\t'), 0, 0), line.section(QLatin1Char('\t'), 1));
    return lines;
}

bool RepliedOk(const QString &rest)
{
    // Text that is not JSON, such as "no reply", parses to an empty object whose missing "ok" is
    // not equal to true, so it counts as not ok. The string "true" would not pass either.
    return QJsonDocument::fromJson(rest.toUtf8()).object().value(QStringLiteral("ok")) == QJsonValue(true);
}

TEST_F(FleetToolTest, SendToAGroupPrintsEveryMembersReplyAndNamesThoseThatDidNotAnswer)
{
    FakePanel &a = AddPanel(QStringLiteral("a1"), QStringLiteral("shown"), QString(), Line1);
    // Belongs to two groups, with line1 second, so membership must be looked up in the whole list.
    FakePanel &b = AddPanel(QStringLiteral("b1"), QStringLiteral("waiting"), QString(),
                            {QStringLiteral("line2"), QStringLiteral("line1")});
    FakePanel &other = AddPanel(QStringLiteral("c1"), QStringLiteral("shown"), QString(), {QStringLiteral("line2")});
    // Makes b1 reply with a failure, which must be shown as its reply and not be mistaken for
    // silence.
    b.Answer = QStringLiteral("busy here");
    // Panels the retained topics name as members that cannot answer: one gone offline, one whose runner hangs.
    TopicWatcher publisher(broker.Url(), {});
    ASSERT_TRUE(publisher.WaitConnected());
    TPanelStatus member = ShownStatus();
    member.Groups = Line1;
    // Neither panel has a link in this process. Their retained statuses name line1, and that is
    // how the tool can know whom it is missing.
    for (const char *panel : {"gone", "hung"})
        publisher.Publish(QStringLiteral("quvdesk/%1/status").arg(panel), StatusJson(member), true);
    publisher.Publish(QStringLiteral("quvdesk/gone/online"), "0", true);
    publisher.Publish(QStringLiteral("quvdesk/hung/online"), "1", true);

    // The panel "hung" does not reply, so this run lasts for the whole wait; 1500 ms keeps it
    // short while leaving a1 and b1 time to answer.
    const ToolRun run = Run({QStringLiteral("send"), broker.Url(), QStringLiteral("--group"), QStringLiteral("line1"),
                             Reload, QStringLiteral("--wait"), QStringLiteral("1500")});
    // One failed reply or one missing member is enough for exit code 1, although a1 succeeded.
    EXPECT_EQ(run.exitCode, 1) << run.err.toStdString();
    const auto lines = Lines(run.out);
    // Two replies, then the two members that stayed silent; c1 is not in the group and has no
    // line.
    ASSERT_EQ(lines.size(), 4u) << run.out.toStdString();
    EXPECT_EQ(lines[0].first, QStringLiteral("a1"));
    EXPECT_TRUE(RepliedOk(lines[0].second)) << lines[0].second.toStdString();
    EXPECT_EQ(lines[1].first, QStringLiteral("b1"));
    EXPECT_TRUE(lines[1].second.contains(QStringLiteral("busy here"))) << lines[1].second.toStdString();
    // The online topic makes the difference between these two lines: "gone" has 0 there, "hung"
    // has 1.
    EXPECT_EQ(lines[2], std::make_pair(QStringLiteral("gone"), QStringLiteral("no reply (offline)")));
    EXPECT_EQ(lines[3], std::make_pair(QStringLiteral("hung"), QStringLiteral("no reply")));
    EXPECT_EQ(a.Calls, QStringList{QStringLiteral("reload")});
    EXPECT_EQ(b.Calls, QStringList{QStringLiteral("reload")});
    EXPECT_TRUE(other.Calls.isEmpty()) << "a panel of another group took the command";
}

TEST_F(FleetToolTest, SendToAllEndsOnceEveryPanelAnswered)
{
    FakePanel &a = AddPanel(QStringLiteral("a1"), QStringLiteral("shown"), QString(), Line1);
    // In no group at all, so only --all can reach it.
    FakePanel &b = AddPanel(QStringLiteral("b1"), QStringLiteral("shown"));
    QElapsedTimer took;
    took.start();
    const ToolRun run = Run({QStringLiteral("send"), broker.Url(), QStringLiteral("--all"), Reload});
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString() << run.out.toStdString();
    // No --wait is given, so the tool's own waiting time applies. Ending within 8 seconds shows
    // that it stopped at the last reply.
    EXPECT_LT(took.elapsed(), 8000) << "the tool waited its whole time although every panel had answered";
    const auto lines = Lines(run.out);
    ASSERT_EQ(lines.size(), 2u) << run.out.toStdString();
    EXPECT_EQ(lines[0].first, QStringLiteral("a1"));
    EXPECT_EQ(lines[1].first, QStringLiteral("b1"));
    EXPECT_TRUE(RepliedOk(lines[0].second) && RepliedOk(lines[1].second)) << run.out.toStdString();
    // The sum would be 3 or more if a panel had carried out the command twice.
    EXPECT_EQ(a.Calls.size() + b.Calls.size(), 2);
}

TEST_F(FleetToolTest, ASignedGroupCommandIsTakenByItsMembers)
{
    QTemporaryDir dir;
    const QString key = dir.filePath(QStringLiteral("admin.key"));
    ASSERT_EQ(Run({QStringLiteral("keygen"), key}).exitCode, 0);
    // Lists the new public key, so this panel takes only commands signed with the key made above.
    FakePanel &panel = AddPanel(QStringLiteral("a1"), QStringLiteral("shown"), key + QStringLiteral(".pub"), Line1);
    ToolRun run = Run({QStringLiteral("send"), broker.Url(), QStringLiteral("--group"), QStringLiteral("line1"), Reload,
                       QStringLiteral("--key"), key});
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString() << run.out.toStdString();
    EXPECT_EQ(panel.Calls, QStringList{QStringLiteral("reload")});
    // Sent to all without a key, the command is still answered: the panel replies with its
    // refusal, which gives exit code 1 and a printed reason instead of a missing reply.
    run = Run({QStringLiteral("send"), broker.Url(), QStringLiteral("--all"), Reload});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_TRUE(run.out.contains(QStringLiteral("signed commands only"))) << run.out.toStdString();
}

TEST_F(FleetToolTest, SendNamesItsPanelsOneWayOnly)
{
    const QString url = broker.Url();
    const QString group = QStringLiteral("--group");
    // Argument lists that must be refused, with a part of the expected message. The first three
    // name the target twice or not at all. In "a/b" the slash would split the group name into two
    // MQTT topic levels, and the last row asks to save many panels' pictures in one file.
    const struct {
        QStringList args;
        const char *reason;
    } table[] = {
        {{url, QStringLiteral("p1"), group, QStringLiteral("line1"), Reload}, "one PANEL"},
        {{url, group, QStringLiteral("line1"), QStringLiteral("--all"), Reload}, "one PANEL"},
        {{url, Reload}, "one PANEL"},
        {{url, group, QStringLiteral("a/b"), Reload}, "group name"},
        {{url, QStringLiteral("--all"), Reload, QStringLiteral("--wait"), QStringLiteral("soon")}, "--wait"},
        {{url, QStringLiteral("--all"), QStringLiteral(R"({"cmd":"screenshot"})"), QStringLiteral("--output"),
          QStringLiteral("x.png")},
         "to one panel"},
    };
    for (const auto &row : table) {
        const ToolRun run = Run(QStringList{QStringLiteral("send")} + row.args);
        // Code 2 marks wrong usage. No panel was added in this test, so a command that did get
        // sent would end with 1 instead.
        EXPECT_EQ(run.exitCode, 2) << row.args.join(' ').toStdString();
        EXPECT_TRUE(run.err.contains(QLatin1String(row.reason))) << run.err.toStdString();
    }
    // These arguments are correct, but nobody is there to answer. That must not pass as "all
    // panels replied", so the tool fails with 1 after the 200 ms.
    const ToolRun none = Run({QStringLiteral("send"), url, QStringLiteral("--all"), Reload, QStringLiteral("--wait"),
                              QStringLiteral("200")});
    EXPECT_EQ(none.exitCode, 1);
    EXPECT_TRUE(none.err.contains(QStringLiteral("no panel at all replied"))) << none.err.toStdString();
}

} // namespace
