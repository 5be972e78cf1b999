/*
 * Sends one command to a set of panels and sums up who answered. The retained online and status
 * messages fill m_panels first; the acknowledgement of a second subscription then triggers the
 * publishing, and replies are stored in the same entries. Finish prints the summary and sets the
 * exit status, either when the expected panels have answered or when the timer fires. m_sent
 * divides the two phases, and m_finished makes sure the summary is printed once.
 */
#include "GroupSender.h"

#include "TerminalText.h"
#include "fleet/FleetProtocol.h"
#include "fleet/MqttClient.h"

#include <QCoreApplication>
#include <QTimer>

#include <algorithm>
#include <map>
#include <utility>

namespace {

// A panel as the retained topics and its reply tell it.
struct TPanelAnswer {
    QString Online; // "1", "0" or empty when unknown
    std::optional<TPanelStatus> Status;
    QByteArray Reply; // empty until it answered
    bool Ok = false;
};

// Reads the retained online and status topics first (complete when the broker acknowledges a second subscription),
// then publishes the command and gathers the replies until every panel of the set has answered or the time is up.
class TGroupSender : public QObject {
  public:
    TGroupSender(TPanelSet set, TOutgoingCommand command, const TBrokerArgs &broker, int waitMs, QTextStream &out,
                 QTextStream &err)
        : m_set(std::move(set)), m_command(std::move(command)), m_root(broker.Root), m_url(broker.Url),
          m_waitMs(waitMs), m_client(broker.Options), m_out(out), m_err(err)
    {
        // Queued, so that m_barrier holds its id before Send looks at it.
        connect(&m_client, &TMqttClient::Connected, this, &TGroupSender::Subscribe, Qt::QueuedConnection);
        connect(&m_client, &TMqttClient::SubscribeAcknowledged, this, &TGroupSender::Send, Qt::QueuedConnection);
        connect(&m_client, &TMqttClient::MessageReceived, this, &TGroupSender::Message);
        connect(&m_client, &TMqttClient::Disconnected, this, &TGroupSender::Lost, Qt::QueuedConnection);
        // The time counts from the start, for the connection too, as for one panel.
        QTimer::singleShot(m_waitMs, this, [this] {
            // Once the command is out, running out of time is not an error in itself: Finish
            // reports the replies there are and names the silent panels.
            if (m_sent)
                return Finish();
            QCoreApplication::exit(ToolFail(m_err, CannotConnect(m_url, NoAnswerWithin(m_client.Problem(), m_waitMs))));
        });
    }

    int Run() { return RunClient(m_client, m_err); }

  private:
    void Subscribe()
    {
        m_connected = true;
        if (m_sent)
            return;
        // Replies are subscribed together with the retained topics, before the command is
        // published, so that an early one is not missed. The barrier has to be the later request,
        // as its acknowledgement marks the end of the retained messages.
        m_client.SubscribeOnce({m_root + QStringLiteral("/+/online"), m_root + QStringLiteral("/+/status"),
                                m_root + QStringLiteral("/+/reply")});
        m_barrier = m_client.SubscribeOnce({m_root + QStringLiteral("/+/.end-of-retained")});
    }

    void Send(int mid)
    {
        if (m_sent || mid != m_barrier)
            return;
        // One message on the set's topic serves all its panels, however many there are.
        m_sent = m_client.Publish(m_set.Topic, m_command.Payload, false);
        if (!m_sent)
            return QCoreApplication::exit(ToolFail(m_err, QStringLiteral("the command could not be sent")));
        // The command goes out even when no panel is known, since one without a retained status
        // may still reply. AllAnswered stays false in that case, so the whole wait is used.
        if (Expected().empty())
            m_err << "QuvDeskTool: the broker names no panel " << SetName() << "; waiting for replies" << Qt::endl;
    }

    void Message(const QString &topic, const QByteArray &payload)
    {
        const auto split = SplitPanelTopic(m_root, topic);
        if (!split)
            return;
        const auto &[panel, leaf] = *split;
        if (leaf == QLatin1String("online")) {
            m_panels[panel].Online = QString::fromUtf8(payload.left(8));
        } else if (leaf == QLatin1String("status")) {
            m_panels[panel].Status = ParseStatusJson(payload);
        } else if (leaf == QLatin1String("reply") && m_sent) {
            const std::optional<TFleetReply> reply = ParseReplyJson(payload);
            // This may add an entry for a panel not seen before, even if the reply is then
            // skipped. Such an entry has no status and no reply, so neither Expected nor Finish
            // counts it.
            TPanelAnswer &answer = m_panels[panel];
            // Only the first reply with this command's id counts; later ones from the same panel
            // are ignored.
            if (!reply || reply->Id != m_command.Id || !answer.Reply.isEmpty())
                return;
            answer.Reply = payload;
            answer.Ok = reply->Ok;
            // Tested only when a reply arrives, so a set whose panels are all offline runs until
            // the timer.
            if (AllAnswered())
                Finish();
        }
    }

    // The panels the retained topics put in the set.
    std::map<QString, const TPanelAnswer *> Expected() const
    {
        std::map<QString, const TPanelAnswer *> expected;
        for (const auto &[panel, answer] : m_panels) {
            // An empty group stands for all panels. A panel whose status is absent or could not be
            // parsed is not expected, though its reply is still printed.
            if (answer.Status && (m_set.Group.isEmpty() || answer.Status->Groups.contains(m_set.Group)))
                expected.emplace(panel, &answer);
        }
        return expected;
    }

    // Every panel of the set that is online has answered; one that is offline cannot.
    bool AllAnswered() const
    {
        const auto expected = Expected();
        // all_of is true for an empty range, so without the first test one reply from an unlisted
        // panel would end the wait. With A answered, B offline and C silent this is false; it
        // turns true when C replies.
        return !expected.empty() && std::all_of(expected.begin(), expected.end(), [](const auto &entry) {
            return !entry.second->Reply.isEmpty() || entry.second->Online == QLatin1String("0");
        });
    }

    void Finish()
    {
        // exchange stores true and returns the old value, so only the first call passes.
        if (std::exchange(m_finished, true))
            return; // replies of the same turn after the last one expected
        bool allOk = true;
        // Goes through every known panel, so replies from outside the expected set are printed and
        // count towards the status.
        for (const auto &[panel, answer] : m_panels) {
            if (answer.Reply.isEmpty())
                continue;
            m_out << EscapedForTerminal(panel) << '\t' << JsonForTerminal(QJsonDocument::fromJson(answer.Reply))
                  << '\n';
            allOk = allOk && answer.Ok;
        }
        const auto expected = Expected();
        // Silent panels follow the replies, and each makes the status 1, even one that is offline:
        // two ok replies and one offline panel answer 1.
        for (const auto &[panel, answer] : expected) {
            if (!answer->Reply.isEmpty())
                continue;
            m_out << EscapedForTerminal(panel) << '\t'
                  << (answer->Online == QLatin1String("0") ? "no reply (offline)" : "no reply") << '\n';
            allOk = false;
        }
        m_out.flush();
        // With nobody expected and no reply at all nothing has been printed, so the reason goes to
        // err instead of leaving a bare status.
        if (expected.empty() && std::none_of(m_panels.begin(), m_panels.end(),
                                             [](const auto &entry) { return !entry.second.Reply.isEmpty(); }))
            return QCoreApplication::exit(
                ToolFail(m_err, QStringLiteral("no panel %1 replied within %2 ms").arg(SetName()).arg(m_waitMs)));
        QCoreApplication::exit(allOk ? 0 : 1);
    }

    // Worded to follow "no panel" in both messages that use it.
    QString SetName() const
    {
        return m_set.Group.isEmpty() ? QStringLiteral("at all") : QStringLiteral("of group %1").arg(m_set.Group);
    }

    void Lost(const QString &reason)
    {
        // A lost connection ends the command even after the sending, and the replies gathered so
        // far are not printed.
        QCoreApplication::exit(ToolFail(m_err, m_connected ? QStringLiteral("cannot reach the broker: %1").arg(reason)
                                                           : CannotConnect(m_url, reason)));
    }

    const TPanelSet m_set;
    const TOutgoingCommand m_command;
    const QString m_root;
    const QString m_url;
    const int m_waitMs;
    TMqttClient m_client;
    QTextStream &m_out;
    QTextStream &m_err;
    // Ordered by panel name, and so are both parts of the summary.
    std::map<QString, TPanelAnswer> m_panels;
    int m_barrier = -1;
    bool m_connected = false;
    bool m_sent = false;
    bool m_finished = false;
};

} // namespace

int SendToPanels(const TPanelSet &set, const TOutgoingCommand &command, const TBrokerArgs &broker, int waitMs,
                 QTextStream &out, QTextStream &err)
{
    return TGroupSender(set, command, broker, waitMs, out, err).Run();
}
