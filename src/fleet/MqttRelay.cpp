/*
 * Runs in the helper: turns the runner's frames into calls on one TMqttClient and that client's
 * signals into frames back. Open has to come first, since a publish without a client is dropped. A
 * Stop frame, a closed channel and a failed start all go through End, which acts once.
 */
#include "MqttRelay.h"

TMqttRelay::TMqttRelay(int descriptor, QObject *parent)
    : QObject(parent), m_channel(descriptor, [this](TRelayFrame kind, QDataStream &fields) { Received(kind, fields); })
{
    // A runner that ended without a word (killed, crashed) is offline now, not after the broker's keep-alive.
    connect(&m_channel, &TRelayChannel::Closed, this, [this] { End(m_will); });
}

TMqttRelay::~TMqttRelay() = default;

void TMqttRelay::Received(TRelayFrame kind, QDataStream &fields)
{
    switch (kind) {
    case TRelayFrame::Open: {
        TMqttOptions options;
        fields >> options;
        return Open(options);
    }
    case TRelayFrame::Publish: {
        QString topic;
        QByteArray payload;
        bool retain = false;
        qint32 qos = 1;
        fields >> topic >> payload >> retain >> qos;
        if (m_client)
            m_client->Publish(topic, payload, retain, qos);
        return;
    }
    case TRelayFrame::Repeat: {
        QString topic;
        QByteArray payload;
        qint64 everyMs = 0;
        fields >> topic >> payload >> everyMs;
        if (m_client)
            m_client->PublishRepeating(topic, payload, std::chrono::milliseconds(everyMs));
        return;
    }
    case TRelayFrame::Stop: {
        std::optional<TMqttMessage> final;
        fields >> final;
        return End(final);
    }
    default:
        return; // a helper's own kinds never come this way
    }
}

void TMqttRelay::Open(const TMqttOptions &options)
{
    if (m_client)
        return;
    // Kept for the Closed handler, which hands it to End. When the channel closes before any Open,
    // there is no will and no client, and End only emits Ended.
    m_will = options.Will;
    m_client = std::make_unique<TMqttClient>(options);
    // The network thread's signals are queued here, behind the messages that came before them.
    connect(
        m_client.get(), &TMqttClient::Connected, this, [this] { m_channel.Send(TRelayFrame::Connected); },
        Qt::QueuedConnection);
    connect(
        m_client.get(), &TMqttClient::Disconnected, this,
        [this](const QString &reason) { m_channel.Send(TRelayFrame::Disconnected, reason); }, Qt::QueuedConnection);
    connect(m_client.get(), &TMqttClient::MessageReceived, this,
            [this](const QString &topic, const QByteArray &payload, bool retained) {
                m_channel.Send(TRelayFrame::Message, topic, payload, retained);
            });
    // The signals are connected before this call, so nothing reported during the start is missed.
    // Connected and Disconnected are queued, so their frames follow Started even when the client
    // reports at once.
    const bool started = m_client->Start();
    m_channel.Send(TRelayFrame::Started, started, started ? QString() : m_client->Problem());
    if (!started) {
        // The reason has to leave the socket before Ended tells the owner that the relay is over.
        m_channel.Flush(1000);
        End(std::nullopt);
    }
}

void TMqttRelay::End(const std::optional<TMqttMessage> &final)
{
    // A runner that sent Stop closes its end afterwards, which arrives as Closed; without this
    // test the will would then follow the final message.
    if (m_ended)
        return;
    m_ended = true;
    if (m_client)
        m_client->Stop(final);
    emit Ended();
}
