/*
 * Publishes one command to one panel and turns what comes back, or the lack of it, into the exit
 * status. The client's signals drive the sender in a fixed order: connecting leads to the
 * subscription, its acknowledgement to the publishing, and the messages that follow end the event
 * loop. The flags m_connected, m_sent and m_replied record how far this went, so a timeout or a
 * lost connection can name the step that failed. ReadRetainedStatus is a separate exchange with
 * its own client and event loop.
 */
#include "CommandSender.h"

#include "TerminalText.h"

#include <QCoreApplication>
#include <QJsonDocument>
#include <QSaveFile>
#include <QTimer>

TCommandSender::TCommandSender(const TFleetTopics &topics, TOutgoingCommand command, const TBrokerArgs &broker,
                               QString output, int waitMs, QTextStream &out, QTextStream &err)
    : m_topics(topics), m_command(std::move(command)), m_url(broker.Url), m_output(std::move(output)),
      m_client(broker.Options), m_out(out), m_err(err)
{
    // The queued slots run from the event loop, so Subscribe has stored its id in m_subscription
    // before Send compares the acknowledged one with it.
    connect(&m_client, &TMqttClient::Connected, this, &TCommandSender::Subscribe, Qt::QueuedConnection);
    connect(&m_client, &TMqttClient::SubscribeAcknowledged, this, &TCommandSender::Send, Qt::QueuedConnection);
    connect(&m_client, &TMqttClient::MessageReceived, this, &TCommandSender::Message);
    connect(&m_client, &TMqttClient::Disconnected, this, &TCommandSender::Lost, Qt::QueuedConnection);
    // One timer covers the whole exchange, connecting included. The division by 1000.0 keeps
    // fractions: a wait of 2500 reads "2.5 s".
    QTimer::singleShot(waitMs, this, [this, waitMs] {
        QString reason = NoAnswerWithin(m_client.Problem(), waitMs);
        if (!m_sent)
            reason = CannotConnect(m_url, reason);
        else if (!m_replied)
            reason = QStringLiteral("no reply from panel %1 within %2 s").arg(m_topics.Panel).arg(waitMs / 1000.0);
        else
            reason = QStringLiteral("no screenshot from panel %1 within %2 s").arg(m_topics.Panel).arg(waitMs / 1000.0);
        QCoreApplication::exit(ToolFail(m_err, reason));
    });
}

void TCommandSender::Subscribe()
{
    m_connected = true;
    if (m_sent)
        return;
    // The reply topic is subscribed before the command goes out, so that a quick reply is not
    // missed.
    QStringList topics{m_topics.Reply()};
    if (!m_output.isEmpty())
        topics << m_topics.Screenshot();
    m_subscription = m_client.SubscribeOnce(topics);
}

void TCommandSender::Send(int mid)
{
    if (m_sent || mid != m_subscription)
        return;
    m_sent = m_client.Publish(m_topics.Command(), m_command.Payload, false);
    if (!m_sent)
        QCoreApplication::exit(ToolFail(m_err, QStringLiteral("the command could not be sent")));
}

void TCommandSender::Message(const QString &topic, const QByteArray &payload)
{
    // What arrives before the command is out, such as a retained message, cannot be its answer.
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
    // Replies to other commands come on the same topic; only the id tells them apart.
    if (!reply || reply->Id != m_command.Id)
        return;
    m_replied = true;
    m_out << JsonForTerminal(QJsonDocument::fromJson(payload)) << Qt::endl;
    // A refused command ends at once, without waiting for a picture. Picture and reply may come in
    // either order: whichever is second calls SaveScreenshot.
    if (!reply->Ok)
        QCoreApplication::exit(1);
    else if (m_output.isEmpty())
        QCoreApplication::exit(0);
    else if (!m_png.isEmpty())
        SaveScreenshot();
}

void TCommandSender::SaveScreenshot()
{
    QSaveFile file(m_output);
    // QSaveFile replaces the target only in commit, so a failed write leaves an existing file as
    // it was.
    if (!file.open(QIODevice::WriteOnly) || file.write(m_png) != m_png.size() || !file.commit())
        return QCoreApplication::exit(
            ToolFail(m_err, QStringLiteral("cannot write %1: %2").arg(m_output, file.errorString())));
    QCoreApplication::exit(0);
}

void TCommandSender::Lost(const QString &reason)
{
    QCoreApplication::exit(ToolFail(m_err, m_connected ? QStringLiteral("cannot reach the broker: %1").arg(reason)
                                                       : CannotConnect(m_url, reason)));
}

std::optional<TPanelStatus> ReadRetainedStatus(const TFleetTopics &topics, const TBrokerArgs &broker, int waitMs,
                                               QString *error)
{
    TMqttOptions options = broker.Options;
    options.Subscriptions = QStringList{topics.Status()};
    TMqttClient client(options);
    std::optional<TPanelStatus> status;
    // Declared after what the lambdas capture, so it is destroyed first and no handler or timer
    // can touch a dead local.
    QObject context;
    QObject::connect(&client, &TMqttClient::MessageReceived, &context,
                     [&](const QString &topic, const QByteArray &payload, bool) {
                         if (topic != topics.Status() || status)
                             return;
                         status = ParseStatusJson(payload);
                         QCoreApplication::exit(0);
                     });
    QTimer::singleShot(waitMs, &context, [&] { QCoreApplication::exit(1); });
    if (!client.Start()) {
        *error = client.Problem();
        return std::nullopt;
    }
    QCoreApplication::exec();
    // The loop's exit code is not used: an empty status covers both the timeout and a payload that
    // could not be parsed.
    if (!status)
        *error = client.IsConnected() ? QStringLiteral("panel %1 has no status on the broker").arg(topics.Panel)
                                      : CannotConnect(broker.Url, NoAnswerWithin(client.Problem(), waitMs));
    client.Stop();
    return status;
}
