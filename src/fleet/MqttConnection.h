#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>

#include <chrono>
#include <optional>

// A message the client publishes by itself: the will on a lost connection, the birth after each connect.
struct TMqttMessage {
    QString Topic;
    QByteArray Payload;
    bool Retain = false;
};

// A connection to a broker that is kept up in the background: it connects, retries and reconnects by itself. The
// signals come on the connection's own thread (or, from a client that has a network thread, queued to it), and a
// message always comes before the signals that followed it on the network. Nothing here waits for the network.
class TMqttConnection : public QObject {
    Q_OBJECT
  public:
    using QObject::QObject;

    // Starts connecting; false (with Problem) when the options cannot work (e.g. a CA file that TLS cannot load).
    virtual bool Start() = 0;
    // Publishes final (if any) and the disconnect, and ends the connection within a bounded time.
    virtual void Stop(const std::optional<TMqttMessage> &final = std::nullopt) = 0;
    // Queues a message; false when there is no connection now (the message is dropped).
    virtual bool Publish(const QString &topic, const QByteArray &payload, bool retain, int qos = 1) = 0;
    // Publishes a retained message (QoS 1) that must not go stale: until a later call replaces it, it is published
    // again whenever it has not gone out for `every`, without waking the caller's thread. False when there is no
    // connection now: the message goes out with the next repeat after a connection is made.
    virtual bool PublishRepeating(const QString &topic, const QByteArray &payload, std::chrono::milliseconds every) = 0;
    // True between the broker's acceptance of a connection and its loss.
    virtual bool IsConnected() const = 0;
    // Why Start failed, or why the last connection attempt or connection ended.
    virtual QString Problem() const = 0;

  signals:
    // The broker accepted the connection (also after each reconnect).
    void Connected();
    // The connection was refused or ended; reason is for people.
    void Disconnected(const QString &reason);
    // A message of a subscribed topic.
    void MessageReceived(const QString &topic, const QByteArray &payload, bool retained);
};
