#include "FleetCommands.h"

#include "BrokerCommandLine.h"
#include "TerminalText.h"
#include "fleet/CommandKeys.h"
#include "fleet/FleetProtocol.h"
#include "fleet/MqttClient.h"
#include "fleet/SignedCommand.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>
#include <QTimer>
#include <QUuid>

namespace {

// The longest --wait taken: an hour, past which an administrator would rather try again.
constexpr int LongestWaitMs = 3600 * 1000;

// What send publishes, and the id its reply carries.
struct TOutgoingCommand {
    QByteArray Payload;
    QJsonValue Id{QJsonValue::Undefined};
};

// The command as given, with an id when it is an object without one, so that its reply is told from others; with a
// key file, stamped with its time and target and signed.
std::optional<TOutgoingCommand> OutgoingCommand(const QJsonDocument &document, const QByteArray &text,
                                                const QString &topic, const QString &keyFile, QString *error)
{
    if (!document.isObject()) {
        if (!keyFile.isEmpty()) {
            *error = QStringLiteral("a command to sign must be a JSON object");
            return std::nullopt;
        }
        return TOutgoingCommand{text}; // the panel says what is wrong with it
    }
    QJsonObject object = document.object();
    const bool hadId = object.contains(QStringLiteral("id"));
    if (!hadId)
        object.insert(QStringLiteral("id"), QUuid::createUuid().toString(QUuid::WithoutBraces));
    const QJsonValue id = object.value(QStringLiteral("id"));
    if (keyFile.isEmpty())
        return TOutgoingCommand{hadId ? text : QJsonDocument(object).toJson(QJsonDocument::Compact), id};
    const std::optional<QByteArray> secret = ReadSecretKeyFile(keyFile, error);
    if (!secret)
        return std::nullopt;
    const QByteArray stamped = StampCommand(object, id, QDateTime::currentSecsSinceEpoch(), topic);
    return TOutgoingCommand{SignedCommandJson(stamped, CommandKeyId(PublicKeyOf(*secret)), *secret), id};
}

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

} // namespace

int SendCommand(const QStringList &args, QTextStream &out, QTextStream &err)
{
    TVerbLine line(QStringLiteral("send"),
                   QStringLiteral("Sends a command to a panel and prints its reply; 1 when none came in time (10 s "
                                  "unless --wait says otherwise) or it was not ok."));
    AddBrokerOptions(line);
    line.AddArgument(QStringLiteral("PANEL"), QStringLiteral("The panel's id."));
    line.AddArgument(QStringLiteral("COMMAND-JSON"), QStringLiteral("The command, e.g. {\"cmd\":\"reload\"}."));
    line.AddOption(QStringLiteral("key"), QStringLiteral("Sign the command with this secret key (made by keygen)."),
                   QStringLiteral("SECRET-KEY-FILE"));
    line.AddOption(QStringLiteral("output"),
                   QStringLiteral("With {\"cmd\":\"screenshot\"}: save the picture (PNG) "
                                  "in this file."),
                   QStringLiteral("FILE"));
    line.AddOption(QStringLiteral("wait"),
                   QStringLiteral("Wait this many milliseconds for the connection and the reply (default 10000)."),
                   QStringLiteral("MS"));
    if (const std::optional<int> done = line.Parse(args, out, err))
        return *done;
    int waitMs = FleetTimeLimitMs;
    if (const std::optional<QString> wait = line.OptionalValue(QStringLiteral("wait"))) {
        bool ok = false;
        waitMs = wait->toInt(&ok);
        if (!ok || waitMs < 1 || waitMs > LongestWaitMs)
            return line.UsageError(QStringLiteral("--wait takes milliseconds from 1 to %1").arg(LongestWaitMs), err);
    }
    const QByteArray text = line.Argument(2).toUtf8();
    const QJsonDocument document = QJsonDocument::fromJson(text);
    const QString output = line.Value(QStringLiteral("output"));
    if (line.IsSet(QStringLiteral("output")) &&
        (output.isEmpty() || document.object().value(QStringLiteral("cmd")) != QLatin1String("screenshot")))
        return line.UsageError(QStringLiteral("--output FILE is for the command {\"cmd\":\"screenshot\"}"), err);
    QString error;
    const std::optional<TBrokerArgs> broker = ReadBrokerArgs(line, &error);
    if (!broker)
        return ToolFail(err, error);
    if (QString why = CheckPanelId(line.Argument(1)); !why.isEmpty())
        return ToolFail(err, why);
    const TFleetTopics topics{broker->Root, line.Argument(1)};
    const std::optional<TOutgoingCommand> command =
        OutgoingCommand(document, text, topics.Command(), line.Value(QStringLiteral("key")), &error);
    if (!command)
        return ToolFail(err, error);
    return TCommandSender(topics, *command, *broker, output, waitMs, out, err).Run();
}
