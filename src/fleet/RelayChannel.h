#pragma once

#include "MqttClient.h"

#include <QDataStream>
#include <QLocalSocket>
#include <QObject>

#include <functional>

// What goes between the runner and its fleet-link helper.
enum class TRelayFrame : qint32 {
    // runner to helper
    Open = 1, // TMqttOptions: make the connection
    Publish,  // topic, payload, retain, qos
    Repeat,   // topic, payload, interval in ms
    Stop,     // final message (optional); the helper ends after it
    // helper to runner
    Started,      // ok, problem: whether the connection could start
    Connected,    //
    Disconnected, // reason
    Message,      // topic, payload, retained
};

QDataStream &operator<<(QDataStream &out, const TMqttMessage &message);
QDataStream &operator>>(QDataStream &in, TMqttMessage &message);
QDataStream &operator<<(QDataStream &out, const std::optional<TMqttMessage> &message);
QDataStream &operator>>(QDataStream &in, std::optional<TMqttMessage> &message);
QDataStream &operator<<(QDataStream &out, const TMqttOptions &options);
QDataStream &operator>>(QDataStream &in, TMqttOptions &options);

// One end of the local socket between the runner and its helper: frames of a kind and its fields, each whole or not
// at all, in the order they were sent.
class TRelayChannel : public QObject {
    Q_OBJECT
  public:
    using TReceiver = std::function<void(TRelayFrame kind, QDataStream &fields)>;

    // Takes over a connected socket descriptor (one end of a socketpair); Receiver is called for each whole frame.
    TRelayChannel(int descriptor, TReceiver receiver, QObject *parent = nullptr);

    bool IsOpen() const { return m_socket.state() == QLocalSocket::ConnectedState; }
    template <typename... Fields> void Send(TRelayFrame kind, const Fields &...fields)
    {
        QByteArray frame;
        QDataStream out(&frame, QIODevice::WriteOnly);
        out.setVersion(StreamVersion);
        out << qint32(kind);
        ((out << fields), ...);
        Write(frame);
    }
    // Waits up to ms for what was sent to leave; false when it did not.
    bool Flush(int ms);
    // Waits up to ms for frames and hands them over; false when none came.
    bool WaitForFrames(int ms);

  signals:
    // The other end closed, or the socket failed.
    void Closed();

  private:
    static constexpr QDataStream::Version StreamVersion = QDataStream::Qt_6_0;
    void Write(const QByteArray &frame);
    void ReadFrames();

    QLocalSocket m_socket;
    TReceiver m_receiver;
};
