/*
 * Streams the connection's types and carries frames over a local socket. Send packs a kind and its
 * fields into one byte array, Write puts that on the socket with its length, and ReadFrames takes
 * whole frames off and hands each to the receiver. Nothing in a frame names its fields, so each
 * pair of operators, and each sender and receiver, must keep to the same order.
 */
#include "RelayChannel.h"

#include <QElapsedTimer>
#include <QPointer>

QDataStream &operator<<(QDataStream &out, const TMqttMessage &message)
{
    return out << message.Topic << message.Payload << message.Retain;
}

QDataStream &operator>>(QDataStream &in, TMqttMessage &message)
{
    return in >> message.Topic >> message.Payload >> message.Retain;
}

QDataStream &operator<<(QDataStream &out, const std::optional<TMqttMessage> &message)
{
    out << message.has_value();
    return message ? out << *message : out;
}

QDataStream &operator>>(QDataStream &in, std::optional<TMqttMessage> &message)
{
    bool present = false;
    in >> present;
    // Emptied first, so that a target which held a message does not keep it when none was sent.
    message.reset();
    return present ? in >> message.emplace() : in;
}

QDataStream &operator<<(QDataStream &out, const TMqttOptions &options)
{
    out << options.Broker.Host << qint32(options.Broker.Port) << options.Broker.Tls << options.ClientId << options.User
        << options.Password << options.CaFile << qint32(options.KeepAliveSeconds) << qint32(options.RetryMinSeconds)
        << qint32(options.RetryMaxSeconds);
    return out << options.Will << options.Birth << options.Subscriptions;
}

QDataStream &operator>>(QDataStream &in, TMqttOptions &options)
{
    qint32 port = 0, keepAlive = 0, retryMin = 0, retryMax = 0;
    in >> options.Broker.Host >> port >> options.Broker.Tls >> options.ClientId >> options.User >> options.Password >>
        options.CaFile >> keepAlive >> retryMin >> retryMax;
    options.Broker.Port = port;
    options.KeepAliveSeconds = keepAlive;
    options.RetryMinSeconds = retryMin;
    options.RetryMaxSeconds = retryMax;
    return in >> options.Will >> options.Birth >> options.Subscriptions;
}

TRelayChannel::TRelayChannel(int descriptor, TReceiver receiver, QObject *parent)
    : QObject(parent), m_receiver(std::move(receiver))
{
    connect(&m_socket, &QLocalSocket::readyRead, this, &TRelayChannel::ReadFrames);
    connect(&m_socket, &QLocalSocket::disconnected, this, &TRelayChannel::Closed);
    // An error that leaves the socket connected is not an end. One end may be reported both here
    // and by disconnected, so handlers of Closed must bear a second call.
    connect(&m_socket, &QLocalSocket::errorOccurred, this, [this] {
        if (m_socket.state() != QLocalSocket::ConnectedState)
            emit Closed();
    });
    // Set last, so that the handlers are in place before the socket can report anything.
    m_socket.setSocketDescriptor(descriptor);
}

void TRelayChannel::Write(const QByteArray &frame)
{
    // A byte array is streamed as a 32-bit length and its bytes: a Connected frame, with only its
    // 4-byte kind, takes 8 bytes on the socket.
    QDataStream out(&m_socket);
    out << frame;
}

bool TRelayChannel::Flush(int ms)
{
    QElapsedTimer timer;
    timer.start();
    // One wait may write only a part, hence the loop, with each wait given the time that is left.
    while (m_socket.bytesToWrite() > 0 && timer.elapsed() < ms)
        if (!m_socket.waitForBytesWritten(int(ms - timer.elapsed())))
            break;
    return m_socket.bytesToWrite() == 0;
}

bool TRelayChannel::WaitForFrames(int ms)
{
    return m_socket.waitForReadyRead(ms); // readyRead reads them
}

void TRelayChannel::ReadFrames()
{
    // The receiver may end this channel's owner; stop reading then.
    const QPointer<TRelayChannel> self(this);
    QDataStream in(&m_socket);
    while (self && m_socket.bytesAvailable() > 0) {
        // When only 6 of a frame's 8 bytes have come, the failed commit puts them back, and the
        // next readyRead starts again at the length.
        in.startTransaction();
        QByteArray frame;
        in >> frame;
        if (!in.commitTransaction())
            return; // the rest of the frame is still on its way
        QDataStream fields(frame);
        fields.setVersion(StreamVersion);
        qint32 kind = 0;
        fields >> kind;
        // Fields the receiver leaves unread go away with this frame and do not shift the next one.
        m_receiver(TRelayFrame(kind), fields);
    }
}
