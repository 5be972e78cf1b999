#include "FleetCommands.h"

#include "CommandKeys.h"
#include "FleetProtocol.h"
#include "MqttClient.h"
#include "SignedCommand.h"
#include "TerminalText.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTimer>
#include <QUuid>

#include <map>
#include <memory>

namespace {

// Connecting and reading the table, or waiting for a reply, ends after this.
constexpr int TimeLimitMs = 10 * 1000;

// The options both commands share, after the positional arguments.
struct TBrokerArgs {
    QStringList Positional;
    QString User;
    QString Root = DefaultTopicRoot;
    QString CaFile;
    QString KeyFile; // send: the secret key to sign with
    bool Json = false;
    bool Watch = false;
};

// The options of fleet (forFleet) or of send.
std::optional<TBrokerArgs> ParseArgs(const QStringList &args, bool forFleet, QString *error)
{
    TBrokerArgs parsed;
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString &arg = args[i];
        const auto value = [&](QString &target) {
            if (i + 1 >= args.size())
                return false;
            target = args[++i];
            return true;
        };
        bool ok = true;
        if (arg == QLatin1String("--user"))
            ok = value(parsed.User);
        else if (arg == QLatin1String("--root"))
            ok = value(parsed.Root);
        else if (arg == QLatin1String("--ca-file"))
            ok = value(parsed.CaFile);
        else if (!forFleet && arg == QLatin1String("--key"))
            ok = value(parsed.KeyFile);
        else if (forFleet && arg == QLatin1String("--json"))
            parsed.Json = true;
        else if (forFleet && arg == QLatin1String("--watch"))
            parsed.Watch = true;
        else if (arg.startsWith(QLatin1String("--")))
            ok = false;
        else
            parsed.Positional << arg;
        if (!ok) {
            *error = QStringLiteral("unknown option or missing value: %1").arg(arg);
            return std::nullopt;
        }
    }
    if (QString why = CheckTopicRoot(parsed.Root); !why.isEmpty()) {
        *error = why;
        return std::nullopt;
    }
    return parsed;
}

// Client options for the tool: the broker, the user with the password from standard input.
std::optional<TMqttOptions> ToolOptions(const TBrokerArgs &args, QString *error)
{
    const std::optional<TBrokerAddress> broker = ParseBrokerUrl(args.Positional.value(0), error);
    if (!broker)
        return std::nullopt;
    TMqttOptions options;
    options.Broker = *broker;
    options.CaFile = args.CaFile;
    options.User = args.User;
    options.RetryMinSeconds = TimeLimitMs / 1000; // one attempt: the tool reports instead of retrying
    if (!args.User.isEmpty()) {
        QFile in;
        if (in.open(stdin, QIODevice::ReadOnly)) {
            QByteArray line = in.readLine(4096);
            while (line.endsWith('\n') || line.endsWith('\r'))
                line.chop(1);
            options.Password = QString::fromUtf8(line);
        }
    }
    return options;
}

int Fail(QTextStream &err, const QString &reason)
{
    err << "QuvDeskTool: " << reason << Qt::endl;
    return 1;
}

// Connects the client and runs the event loop until a command's handler ends it; its exit status.
int RunClient(TMqttClient &client, QTextStream &err)
{
    if (!client.Start())
        return Fail(err, client.Problem());
    const int status = QCoreApplication::exec();
    client.Stop();
    return status;
}

// One panel as the retained topics tell it.
struct TPanelRow {
    QString Online; // "1", "0" or empty when unknown
    std::optional<TPanelStatus> Status;
    QByteArray StatusJson;
};

QString RowLine(const QString &panel, const TPanelRow &row)
{
    const TPanelStatus status = row.Status.value_or(TPanelStatus{});
    const QString item = status.ItemName.isEmpty() && status.ItemType.isEmpty()
                             ? QString()
                             : QStringLiteral("%1 (%2)").arg(status.ItemName, status.ItemType);
    const QString online = row.Online.isEmpty() ? QStringLiteral("?") : row.Online;
    QStringList fields{panel,
                       online,
                       status.State,
                       item,
                       status.Since.isValid() ? status.Since.toUTC().toString(Qt::ISODate) : QString(),
                       status.Error};
    // Every field comes from the broker: no control character reaches the terminal, and none splits the table.
    for (QString &field : fields)
        field = EscapedForTerminal(field);
    return fields.join(QLatin1Char('\t'));
}

QJsonObject RowJson(const QString &panel, const TPanelRow &row)
{
    QJsonObject json{{QStringLiteral("panel"), panel}};
    json.insert(QStringLiteral("online"), row.Online.isEmpty() ? QJsonValue() : QJsonValue(row.Online == "1"));
    const QJsonDocument status = QJsonDocument::fromJson(row.StatusJson);
    json.insert(QStringLiteral("status"), status.isObject() ? QJsonValue(status.object()) : QJsonValue());
    return json;
}

// Reads the retained topics; the table is complete when the broker acknowledges a second subscription, since a
// broker sends a subscription's retained messages before it handles the next request of the same client.
class TFleetReader : public QObject {
  public:
    TFleetReader(const TBrokerArgs &args, TMqttOptions options, QTextStream &out, QTextStream &err)
        : m_args(args), m_client(std::move(options)), m_out(out), m_err(err)
    {
        connect(&m_client, &TMqttClient::Connected, this, &TFleetReader::Subscribe, Qt::QueuedConnection);
        connect(&m_client, &TMqttClient::SubscribeAcknowledged, this, &TFleetReader::Acknowledged,
                Qt::QueuedConnection);
        connect(&m_client, &TMqttClient::MessageReceived, this, &TFleetReader::Message);
        connect(&m_client, &TMqttClient::Disconnected, this, &TFleetReader::Lost, Qt::QueuedConnection);
        QTimer::singleShot(TimeLimitMs, this, [this] {
            if (!m_complete)
                Finish(Fail(m_err, QStringLiteral("no complete answer from the broker within %1 s (%2)")
                                       .arg(TimeLimitMs / 1000)
                                       .arg(m_client.Problem())));
        });
    }

    int Run() { return RunClient(m_client, m_err); }

  private:
    void Subscribe()
    {
        // After a reconnect while watching, the retained messages come again and print as changes.
        m_client.SubscribeOnce({m_args.Root + QStringLiteral("/+/online"), m_args.Root + QStringLiteral("/+/status")});
        if (!m_complete)
            m_barrier = m_client.SubscribeOnce({m_args.Root + QStringLiteral("/+/.end-of-retained")});
    }

    void Acknowledged(int mid)
    {
        if (m_complete || mid != m_barrier)
            return;
        m_complete = true;
        PrintTable();
        if (!m_args.Watch)
            Finish(0);
    }

    void Message(const QString &topic, const QByteArray &payload)
    {
        const auto split = SplitPanelTopic(m_args.Root, topic);
        if (!split)
            return;
        const auto &[panel, leaf] = *split;
        TPanelRow &row = m_rows[panel];
        if (leaf == QLatin1String("online")) {
            row.Online = QString::fromUtf8(payload.left(8));
        } else if (leaf == QLatin1String("status")) {
            row.Status = ParseStatusJson(payload);
            row.StatusJson = payload;
        }
        if (m_complete)
            PrintRow(panel, row);
    }

    void Lost(const QString &reason)
    {
        if (!m_complete)
            Finish(Fail(m_err, QStringLiteral("cannot read the fleet from the broker: %1").arg(reason)));
        else
            m_err << "QuvDeskTool: " << reason << "; reconnecting" << Qt::endl;
    }

    void PrintTable()
    {
        if (m_args.Json && !m_args.Watch) {
            QJsonArray rows;
            for (const auto &[panel, row] : m_rows)
                rows.append(RowJson(panel, row));
            m_out << JsonForTerminal(QJsonDocument(rows)) << Qt::endl;
            return;
        }
        for (const auto &[panel, row] : m_rows)
            PrintRow(panel, row);
    }

    void PrintRow(const QString &panel, const TPanelRow &row)
    {
        if (m_args.Json)
            m_out << JsonForTerminal(QJsonDocument(RowJson(panel, row))) << Qt::endl;
        else
            m_out << RowLine(panel, row) << Qt::endl;
    }

    void Finish(int status)
    {
        m_out.flush();
        QCoreApplication::exit(status);
    }

    const TBrokerArgs &m_args;
    TMqttClient m_client;
    QTextStream &m_out;
    QTextStream &m_err;
    std::map<QString, TPanelRow> m_rows;
    int m_barrier = -1;
    bool m_complete = false;
};

// What send publishes, and the id its reply carries.
struct TOutgoingCommand {
    QByteArray Payload;
    QJsonValue Id{QJsonValue::Undefined};
};

// The command as given, with an id when it is an object without one, so that its reply is told from others; with a
// key file, stamped with its time and target and signed.
std::optional<TOutgoingCommand> OutgoingCommand(const QByteArray &text, const QString &topic, const QString &keyFile,
                                                QString *error)
{
    const QJsonDocument document = QJsonDocument::fromJson(text);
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

// Sends one command and waits for the reply that carries its id.
class TCommandSender : public QObject {
  public:
    TCommandSender(const TFleetTopics &topics, QByteArray command, QJsonValue id, TMqttOptions options,
                   QTextStream &out, QTextStream &err)
        : m_topics(topics), m_command(std::move(command)), m_id(std::move(id)), m_client(std::move(options)),
          m_out(out), m_err(err)
    {
        connect(&m_client, &TMqttClient::Connected, this, &TCommandSender::Subscribe, Qt::QueuedConnection);
        connect(&m_client, &TMqttClient::SubscribeAcknowledged, this, &TCommandSender::Send, Qt::QueuedConnection);
        connect(&m_client, &TMqttClient::MessageReceived, this, &TCommandSender::Message);
        connect(&m_client, &TMqttClient::Disconnected, this, &TCommandSender::Lost, Qt::QueuedConnection);
        QTimer::singleShot(TimeLimitMs, this, [this] {
            QCoreApplication::exit(Fail(
                m_err,
                m_sent
                    ? QStringLiteral("no reply from panel %1 within %2 s").arg(m_topics.Panel).arg(TimeLimitMs / 1000)
                    : QStringLiteral("cannot reach the broker within %1 s (%2)")
                          .arg(TimeLimitMs / 1000)
                          .arg(m_client.Problem())));
        });
    }

    int Run() { return RunClient(m_client, m_err); }

  private:
    void Subscribe()
    {
        if (!m_sent)
            m_subscription = m_client.SubscribeOnce({m_topics.Reply()});
    }

    void Send(int mid)
    {
        if (m_sent || mid != m_subscription)
            return;
        m_sent = m_client.Publish(m_topics.Command(), m_command, false);
        if (!m_sent)
            QCoreApplication::exit(Fail(m_err, QStringLiteral("the command could not be sent")));
    }

    void Message(const QString &topic, const QByteArray &payload)
    {
        if (!m_sent || topic != m_topics.Reply())
            return;
        const std::optional<TFleetReply> reply = ParseReplyJson(payload);
        if (!reply || reply->Id != m_id)
            return;
        m_out << JsonForTerminal(QJsonDocument::fromJson(payload)) << Qt::endl;
        QCoreApplication::exit(reply->Ok ? 0 : 1);
    }

    void Lost(const QString &reason)
    {
        QCoreApplication::exit(Fail(m_err, QStringLiteral("cannot reach the broker: %1").arg(reason)));
    }

    TFleetTopics m_topics;
    QByteArray m_command;
    QJsonValue m_id{QJsonValue::Undefined};
    TMqttClient m_client;
    QTextStream &m_out;
    QTextStream &m_err;
    int m_subscription = -1;
    bool m_sent = false;
};

} // namespace

int FleetCommand(const QStringList &args, QTextStream &out, QTextStream &err)
{
    QString error;
    const std::optional<TBrokerArgs> parsed = ParseArgs(args, true, &error);
    if (!parsed || parsed->Positional.size() != 1)
        return Fail(err, parsed ? QStringLiteral("fleet takes one broker address") : error);
    const std::optional<TMqttOptions> options = ToolOptions(*parsed, &error);
    if (!options)
        return Fail(err, error);
    return TFleetReader(*parsed, *options, out, err).Run();
}

int SendCommand(const QStringList &args, QTextStream &out, QTextStream &err)
{
    QString error;
    const std::optional<TBrokerArgs> parsed = ParseArgs(args, false, &error);
    if (!parsed || parsed->Positional.size() != 3)
        return Fail(err, parsed ? QStringLiteral("send takes a broker address, a panel and a command") : error);
    if (QString why = CheckPanelId(parsed->Positional[1]); !why.isEmpty())
        return Fail(err, why);
    const TFleetTopics topics{parsed->Root, parsed->Positional[1]};
    const std::optional<TOutgoingCommand> command =
        OutgoingCommand(parsed->Positional[2].toUtf8(), topics.Command(), parsed->KeyFile, &error);
    if (!command)
        return Fail(err, error);
    const std::optional<TMqttOptions> options = ToolOptions(*parsed, &error);
    if (!options)
        return Fail(err, error);
    return TCommandSender(topics, command->Payload, command->Id, *options, out, err).Run();
}
