/*
 * Runs the send verb: it declares the command line, checks what was given and hands a finished
 * command to a sender. ReadPanelSet turns --group or --all into a command topic, and an empty
 * Topic in its result stands for one panel. SendCommand branches on that, to SendToPanels for a
 * set or to TCommandSender for one panel, and the sender's result becomes the exit code. Mistakes
 * in how the line is used end in UsageError; what fails after those checks ends in ToolFail.
 */
#include "FleetCommands.h"

#include "BrokerCommandLine.h"
#include "CommandSender.h"
#include "GroupSender.h"
#include "OutgoingCommand.h"
#include "fleet/FleetProtocol.h"
#include "fleet/MqttClient.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace {

// With --group or --all, whom the command is for; nullopt with the usage error when the panels are named wrongly.
std::optional<TPanelSet> ReadPanelSet(const TVerbLine &line, const QString &root, QString *error)
{
    const bool group = line.IsSet(QStringLiteral("group"));
    const bool all = line.IsSet(QStringLiteral("all"));
    const bool panel = line.Arguments().size() == 3;
    if (int(group) + int(all) + int(panel) != 1) {
        *error = QStringLiteral("name one PANEL, or --group NAME, or --all");
        return std::nullopt;
    }
    if (group) {
        const QString name = line.Value(QStringLiteral("group"));
        // CheckGroupName answers an empty text for a name it accepts; otherwise its text becomes
        // the usage error and no topic is built from the name.
        if (QString why = CheckGroupName(name); !why.isEmpty()) {
            *error = why;
            return std::nullopt;
        }
        return TPanelSet{name, GroupCommandTopic(root, name)};
    }
    if (all)
        return TPanelSet{QString(), AllCommandTopic(root)};
    return TPanelSet{}; // one panel: Topic empty
}

} // namespace

int SendCommand(const QStringList &args, QTextStream &out, QTextStream &err)
{
    TVerbLine line(QStringLiteral("send"),
                   QStringLiteral("Sends a command to a panel, a group or every panel and prints the replies; 1 when "
                                  "a panel did not answer in time (10 s unless --wait says otherwise) or not ok."));
    AddBrokerOptions(line);
    line.AddArgument(QStringLiteral("PANEL"), QStringLiteral("The panel's id; none with --group or --all."), true);
    line.AddArgument(QStringLiteral("COMMAND-JSON"), QStringLiteral("The command, e.g. {\"cmd\":\"reload\"}."));
    line.AddOption(QStringLiteral("group"),
                   QStringLiteral("Send to every panel of this group (PanelGroups) and print one line per panel."),
                   QStringLiteral("NAME"));
    line.AddOption(QStringLiteral("all"), QStringLiteral("Send to every panel and print one line per panel."));
    line.AddOption(QStringLiteral("key"), QStringLiteral("Sign the command with this secret key (made by keygen)."),
                   QStringLiteral("SECRET-KEY-FILE"));
    line.AddOption(QStringLiteral("output"),
                   QStringLiteral("With {\"cmd\":\"screenshot\"} to one panel: save the picture (PNG) "
                                  "in this file."),
                   QStringLiteral("FILE"));
    AddWaitOption(line);
    // A value here means that nothing is left to run: 0 after the help or version, 2 after a usage
    // error.
    if (const std::optional<int> done = line.Parse(args, out, err))
        return *done;
    QString error;
    // The root is taken from the line itself because the broker's arguments are read only after
    // the usage checks.
    const std::optional<TPanelSet> set =
        ReadPanelSet(line, line.OptionalValue(QStringLiteral("root")).value_or(DefaultTopicRoot), &error);
    if (!set)
        return line.UsageError(error, err);
    const bool many = !set->Topic.isEmpty();
    const std::optional<int> waitMs = ReadWaitOption(line);
    if (!waitMs)
        return line.UsageError(WaitOptionRange(), err);
    // The command stands last with or without a PANEL before it; Parse has refused an empty list,
    // on which constLast must not be called.
    const QByteArray text = line.Arguments().constLast().toUtf8();
    const QJsonDocument document = QJsonDocument::fromJson(text);
    const QString output = line.Value(QStringLiteral("output"));
    // IsSet is asked apart from the value, so that --output with an empty name is refused and not
    // taken for a missing option. Text that is no JSON object has no cmd and is refused here too.
    if (line.IsSet(QStringLiteral("output")) &&
        (many || output.isEmpty() || document.object().value(QStringLiteral("cmd")) != QLatin1String("screenshot")))
        return line.UsageError(QStringLiteral("--output FILE is for the command {\"cmd\":\"screenshot\"} to one panel"),
                               err);
    const std::optional<TBrokerArgs> broker = ReadBrokerArgs(line, &error);
    if (!broker)
        return ToolFail(err, error);
    // Empty when --key is not given.
    const QString key = line.Value(QStringLiteral("key"));
    if (many) {
        const std::optional<TOutgoingCommand> command = OutgoingCommand(document, text, set->Topic, key, &error);
        if (!command)
            return ToolFail(err, error);
        return SendToPanels(*set, *command, *broker, *waitMs, out, err);
    }
    if (QString why = CheckPanelId(line.Argument(1)); !why.isEmpty())
        return ToolFail(err, why);
    const TFleetTopics topics{broker->Root, line.Argument(1)};
    const std::optional<TOutgoingCommand> command = OutgoingCommand(document, text, topics.Command(), key, &error);
    if (!command)
        return ToolFail(err, error);
    // The check above leaves output either empty or a file name for a screenshot command.
    return TCommandSender(topics, *command, *broker, output, *waitMs, out, err).Run();
}
