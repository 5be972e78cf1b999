#include "FleetCommands.h"

#include "BrokerCommandLine.h"
#include "GroupSender.h"
#include "OutgoingCommand.h"
#include "TerminalText.h"
#include "fleet/FleetProtocol.h"
#include "fleet/MqttClient.h"

#include <QCoreApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>
#include <QTimer>

namespace {

// The longest --wait taken: an hour, past which an administrator would rather try again.
constexpr int LongestWaitMs = 3600 * 1000;

// Sends one command and waits for the reply that carries its id, and with an output file for the screenshot the
// panel publishes before it.
class TCommandSender : public QObject {
  public:
    TCommandSender(const TFleetTopics &topics, TOutgoingCommand command, const TBrokerArgs &broker, QString output,
                   int waitMs, QTextStream &out, QTextStream &err)
        : m_topics(topics), m_command(std::move(command)), m_url(broker.Url), m_output(std::move(output)),
          m_client(broker.Options), m_out(out), m_err(err)
    {
        connect(&m_client, &TMqttClient::Connected, this, &TCommandSender::Subscribe, Qt::QueuedConnection);
        connect(&m_client, &TMqttClient::SubscribeAcknowledged, this, &TCommandSender::Send, Qt::QueuedConnection);
        connect(&m_client, &TMqttClient::MessageReceived, this, &TCommandSender::Message);
        connect(&m_client, &TMqttClient::Disconnected, this, &TCommandSender::Lost, Qt::QueuedConnection);
        QTimer::singleShot(waitMs, this, [this, waitMs] {
            QString reason = NoAnswerWithin(m_client.Problem(), waitMs);
            if (!m_sent)
                reason = CannotConnect(m_url, reason);
            else if (!m_replied)
                reason = QStringLiteral("no reply from panel %1 within %2 s").arg(m_topics.Panel).arg(waitMs / 1000.0);
            else
                reason =
                    QStringLiteral("no screenshot from panel %1 within %2 s").arg(m_topics.Panel).arg(waitMs / 1000.0);
            QCoreApplication::exit(ToolFail(m_err, reason));
        });
    }

    int Run() { return RunClient(m_client, m_err); }

  private:
    void Subscribe()
    {
        m_connected = true;
        if (m_sent)
            return;
        QStringList topics{m_topics.Reply()};
        if (!m_output.isEmpty())
            topics << m_topics.Screenshot();
        m_subscription = m_client.SubscribeOnce(topics);
    }

    void Send(int mid)
    {
        if (m_sent || mid != m_subscription)
            return;
        m_sent = m_client.Publish(m_topics.Command(), m_command.Payload, false);
        if (!m_sent)
            QCoreApplication::exit(ToolFail(m_err, QStringLiteral("the command could not be sent")));
    }

    void Message(const QString &topic, const QByteArray &payload)
    {
        if (!m_sent)
            return;
        if (topic == m_topics.Screenshot() && m_png.isEmpty()) {
            // Screenshots carry no id: the first one after the command is taken as its answer.
            m_png = payload;
            if (m_replied)
                SaveScreenshot();
            return;
        }
        if (topic != m_topics.Reply() || m_replied)
            return;
        const std::optional<TFleetReply> reply = ParseReplyJson(payload);
        if (!reply || reply->Id != m_command.Id)
            return;
        m_replied = true;
        m_out << JsonForTerminal(QJsonDocument::fromJson(payload)) << Qt::endl;
        if (!reply->Ok)
            QCoreApplication::exit(1);
        else if (m_output.isEmpty())
            QCoreApplication::exit(0);
        else if (!m_png.isEmpty())
            SaveScreenshot();
    }

    void SaveScreenshot()
    {
        QSaveFile file(m_output);
        if (!file.open(QIODevice::WriteOnly) || file.write(m_png) != m_png.size() || !file.commit())
            return QCoreApplication::exit(
                ToolFail(m_err, QStringLiteral("cannot write %1: %2").arg(m_output, file.errorString())));
        QCoreApplication::exit(0);
    }

    void Lost(const QString &reason)
    {
        QCoreApplication::exit(ToolFail(m_err, m_connected ? QStringLiteral("cannot reach the broker: %1").arg(reason)
                                                           : CannotConnect(m_url, reason)));
    }

    TFleetTopics m_topics;
    TOutgoingCommand m_command;
    QString m_url;
    QString m_output;
    TMqttClient m_client;
    QTextStream &m_out;
    QTextStream &m_err;
    QByteArray m_png;
    int m_subscription = -1;
    bool m_connected = false;
    bool m_sent = false;
    bool m_replied = false;
};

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
    line.AddOption(QStringLiteral("wait"),
                   QStringLiteral("Wait this many milliseconds for the connection and the replies (default 10000)."),
                   QStringLiteral("MS"));
    if (const std::optional<int> done = line.Parse(args, out, err))
        return *done;
    QString error;
    const std::optional<TPanelSet> set =
        ReadPanelSet(line, line.OptionalValue(QStringLiteral("root")).value_or(DefaultTopicRoot), &error);
    if (!set)
        return line.UsageError(error, err);
    const bool many = !set->Topic.isEmpty();
    int waitMs = FleetTimeLimitMs;
    if (const std::optional<QString> wait = line.OptionalValue(QStringLiteral("wait"))) {
        bool ok = false;
        waitMs = wait->toInt(&ok);
        if (!ok || waitMs < 1 || waitMs > LongestWaitMs)
            return line.UsageError(QStringLiteral("--wait takes milliseconds from 1 to %1").arg(LongestWaitMs), err);
    }
    const QByteArray text = line.Arguments().constLast().toUtf8();
    const QJsonDocument document = QJsonDocument::fromJson(text);
    const QString output = line.Value(QStringLiteral("output"));
    if (line.IsSet(QStringLiteral("output")) &&
        (many || output.isEmpty() || document.object().value(QStringLiteral("cmd")) != QLatin1String("screenshot")))
        return line.UsageError(QStringLiteral("--output FILE is for the command {\"cmd\":\"screenshot\"} to one panel"),
                               err);
    const std::optional<TBrokerArgs> broker = ReadBrokerArgs(line, &error);
    if (!broker)
        return ToolFail(err, error);
    const QString key = line.Value(QStringLiteral("key"));
    if (many) {
        const std::optional<TOutgoingCommand> command = OutgoingCommand(document, text, set->Topic, key, &error);
        if (!command)
            return ToolFail(err, error);
        return SendToPanels(*set, *command, *broker, waitMs, out, err);
    }
    if (QString why = CheckPanelId(line.Argument(1)); !why.isEmpty())
        return ToolFail(err, why);
    const TFleetTopics topics{broker->Root, line.Argument(1)};
    const std::optional<TOutgoingCommand> command = OutgoingCommand(document, text, topics.Command(), key, &error);
    if (!command)
        return ToolFail(err, error);
    return TCommandSender(topics, *command, *broker, output, waitMs, out, err).Run();
}
