/*
 * Shows the panels of a broker as a table or as JSON, built from retained messages. TFleetReader
 * subscribes, gathers the messages into one row per panel, and prints nothing until the
 * acknowledgement of a second subscription tells that the retained ones are all in. Then it either
 * ends or, when watching, goes on printing rows that change. RowLine and RowJson turn the same row
 * into the two output forms, and m_shown keeps the last line of each panel so that repeats stay
 * silent.
 */
#include "FleetCommands.h"

#include "BrokerCommandLine.h"
#include "TerminalText.h"
#include "fleet/FleetProtocol.h"
#include "fleet/MqttClient.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTimer>

#include <map>

namespace {

// The columns must keep the order of the fields in RowLine.
const char HeaderLine[] = "PANEL\tONLINE\tSTATE\tITEM\tSINCE\tERROR";

// One panel as the retained topics tell it.
struct TPanelRow {
    QString Online; // "1", "0" or empty when unknown
    std::optional<TPanelStatus> Status;
    // The payload as received, so that the JSON output passes on members that TPanelStatus does
    // not hold.
    QByteArray StatusJson;
};

QString RowLine(const QString &panel, const TPanelRow &row)
{
    // A panel known only by its online topic still gets a line, filled from a default status.
    const TPanelStatus status = row.Status.value_or(TPanelStatus{});
    // Passing both values in one arg call keeps a "%2" inside an item's name from being taken for
    // a placeholder.
    const QString item = status.ItemName.isEmpty() && status.ItemType.isEmpty()
                             ? QString()
                             : QStringLiteral("%1 (%2)").arg(status.ItemName, status.ItemType);
    const QString online = row.Online.isEmpty() ? QStringLiteral("?") : row.Online;
    // The retained status of a panel that went away is its last one, no longer what it shows.
    const QString state = row.Online == QLatin1String("0") ? QStringLiteral("offline") : status.State;
    QStringList fields{panel,
                       online,
                       state,
                       item,
                       status.Since.isValid() ? status.Since.toUTC().toString(Qt::ISODate) : QString(),
                       status.Error};
    // Every field comes from the broker: no control character reaches the terminal, and none splits the table.
    for (QString &field : fields)
        field = EscapedForTerminal(field);
    // Joined after the escaping, so that the separating tabs stay real tabs.
    return fields.join(QLatin1Char('\t'));
}

QJsonObject RowJson(const QString &panel, const TPanelRow &row)
{
    QJsonObject json{{QStringLiteral("panel"), panel}};
    // Unknown is null, not false: "1" gives true, an empty value gives null, anything else gives
    // false. A status that is not a JSON object is null in the same way.
    json.insert(QStringLiteral("online"), row.Online.isEmpty() ? QJsonValue() : QJsonValue(row.Online == "1"));
    const QJsonDocument status = QJsonDocument::fromJson(row.StatusJson);
    json.insert(QStringLiteral("status"), status.isObject() ? QJsonValue(status.object()) : QJsonValue());
    return json;
}

// How fleet shows the table.
struct TTableForm {
    QString Root;
    QString Url;
    bool Json = false;
    bool Watch = false;
};

// Reads the retained topics; the table is complete when the broker acknowledges a second subscription, since a
// broker sends a subscription's retained messages before it handles the next request of the same client.
class TFleetReader : public QObject {
  public:
    TFleetReader(TTableForm form, TMqttOptions options, QTextStream &out, QTextStream &err)
        : m_form(std::move(form)), m_client(std::move(options)), m_out(out), m_err(err)
    {
        // Queued, so that Subscribe has returned and m_barrier is set before Acknowledged compares
        // ids.
        connect(&m_client, &TMqttClient::Connected, this, &TFleetReader::Subscribe, Qt::QueuedConnection);
        connect(&m_client, &TMqttClient::SubscribeAcknowledged, this, &TFleetReader::Acknowledged,
                Qt::QueuedConnection);
        connect(&m_client, &TMqttClient::MessageReceived, this, &TFleetReader::Message);
        connect(&m_client, &TMqttClient::Disconnected, this, &TFleetReader::Lost, Qt::QueuedConnection);
        QTimer::singleShot(FleetTimeLimitMs, this, [this] {
            // The limit is for the first table only; watching goes on without one.
            if (m_complete)
                return;
            const QString reason = NoAnswerWithin(m_client.Problem());
            Finish(ToolFail(m_err, m_connected ? QStringLiteral("no complete table from the broker: %1").arg(reason)
                                               : CannotConnect(m_form.Url, reason)));
        });
    }

    int Run() { return RunClient(m_client, m_err); }

  private:
    void Subscribe()
    {
        m_connected = true;
        // After a reconnect while watching, the retained messages come again; only changes print.
        m_client.SubscribeOnce({m_form.Root + QStringLiteral("/+/online"), m_form.Root + QStringLiteral("/+/status")});
        // Must come after the subscription above, or its acknowledgement would say nothing about
        // the retained messages. Once the table is out nothing waits for it, so a reconnect leaves
        // it out.
        if (!m_complete)
            m_barrier = m_client.SubscribeOnce({m_form.Root + QStringLiteral("/+/.end-of-retained")});
    }

    void Acknowledged(int mid)
    {
        // The first subscription is acknowledged here too: with ids 1 and 2, only 2 completes the
        // table.
        if (m_complete || mid != m_barrier)
            return;
        m_complete = true;
        PrintTable();
        if (!m_form.Watch)
            Finish(0);
    }

    void Message(const QString &topic, const QByteArray &payload)
    {
        const auto split = SplitPanelTopic(m_form.Root, topic);
        if (!split)
            return;
        const auto &[panel, leaf] = *split;
        // Creates the row at a panel's first message, whichever topic that is on.
        TPanelRow &row = m_rows[panel];
        if (leaf == QLatin1String("online")) {
            // The value comes from the broker, so at most eight bytes of it are kept.
            row.Online = QString::fromUtf8(payload.left(8));
        } else if (leaf == QLatin1String("status")) {
            row.Status = ParseStatusJson(payload);
            row.StatusJson = payload;
        }
        // Before the table is complete a row may still lack its other topic, so it is only stored.
        if (m_complete)
            PrintRow(panel, row);
    }

    void Lost(const QString &reason)
    {
        // A loss is fatal until the table has been printed. After that the loop keeps running and
        // the loss is only reported.
        if (!m_connected)
            Finish(ToolFail(m_err, CannotConnect(m_form.Url, reason)));
        else if (!m_complete)
            Finish(ToolFail(m_err, QStringLiteral("cannot read the fleet from the broker: %1").arg(reason)));
        else
            m_err << "QuvDeskTool: " << reason << "; reconnecting" << Qt::endl;
    }

    void PrintTable()
    {
        // A single JSON run prints one array. With --watch the rows go through PrintRow instead,
        // one object a line, because an array could never be closed.
        if (m_form.Json && !m_form.Watch) {
            QJsonArray rows;
            for (const auto &[panel, row] : m_rows)
                rows.append(RowJson(panel, row));
            m_out << JsonForTerminal(QJsonDocument(rows)) << Qt::endl;
            return;
        }
        if (!m_form.Json)
            m_out << HeaderLine << '\n';
        // Going through PrintRow also fills m_shown, against which later messages are compared.
        for (const auto &[panel, row] : m_rows)
            PrintRow(panel, row);
        m_out.flush();
    }

    // Prints the panel's line unless it reads as the last one printed for it.
    void PrintRow(const QString &panel, const TPanelRow &row)
    {
        const QString line = m_form.Json ? JsonForTerminal(QJsonDocument(RowJson(panel, row))) : RowLine(panel, row);
        // A new panel starts with an empty string here, which no line equals since each holds at
        // least tabs or braces, so its first line always prints.
        QString &shown = m_shown[panel];
        if (line == shown)
            return;
        shown = line;
        m_out << line << Qt::endl;
    }

    void Finish(int status)
    {
        m_out.flush();
        QCoreApplication::exit(status);
    }

    const TTableForm m_form;
    TMqttClient m_client;
    QTextStream &m_out;
    QTextStream &m_err;
    // Ordered by panel name, which gives the table its order.
    std::map<QString, TPanelRow> m_rows;
    std::map<QString, QString> m_shown;
    int m_barrier = -1;
    bool m_connected = false;
    bool m_complete = false;
};

} // namespace

int FleetCommand(const QStringList &args, QTextStream &out, QTextStream &err)
{
    TVerbLine line(QStringLiteral("fleet"), QStringLiteral("Prints the panels on a broker, one line each: panel, "
                                                           "online, state, item, since, error."));
    AddBrokerOptions(line);
    line.AddOption(QStringLiteral("json"), QStringLiteral("A JSON array (with --watch, one JSON object a line)."));
    line.AddOption(QStringLiteral("watch"), QStringLiteral("Then print a panel's line again whenever it changes."));
    if (const std::optional<int> done = line.Parse(args, out, err))
        return *done;
    QString error;
    const std::optional<TBrokerArgs> broker = ReadBrokerArgs(line, &error);
    if (!broker)
        return ToolFail(err, error);
    const TTableForm form{broker->Root, broker->Url, line.IsSet(QStringLiteral("json")),
                          line.IsSet(QStringLiteral("watch"))};
    // The temporary reader lives until Run returns, which is after the event loop has ended.
    return TFleetReader(form, broker->Options, out, err).Run();
}
