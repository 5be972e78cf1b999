#pragma once

#include "BrokerAddress.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QStringList>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

struct mosquitto;
struct mosquitto_message;

// A message the client publishes by itself: the will on a lost connection, the birth after each connect.
struct TMqttMessage {
    QString Topic;
    QByteArray Payload;
    bool Retain = false;
};

// How a client reaches its broker and who it is there.
struct TMqttOptions {
    TBrokerAddress Broker;
    QString ClientId; // empty: the library makes one up
    QString User;     // empty: no user name or password is sent
    QString Password;
    QString CaFile; // trusted beside the system's store for mqtts
    int KeepAliveSeconds = 30;
    int RetryMinSeconds = 1; // first wait after a failed or lost connection, doubled up to RetryMaxSeconds
    int RetryMaxSeconds = 60;
    std::optional<TMqttMessage> Will;
    std::optional<TMqttMessage> Birth;
    QStringList Subscriptions; // subscribed (QoS 1) after every connect
};

// An MQTT 3.1.1 client over libmosquitto that keeps its connection on a thread of its own: it connects in the
// background, retries with a doubling wait and some jitter, and subscribes again after each reconnect. Messages are
// handed to the client's own thread, and those that arrived meanwhile come in the same turn of its event loop, so
// that a burst of retained messages costs one wake-up, not one each; the other signals come from the network thread
// (connect them queued), and a message always comes before the signals that followed it on the network. Nothing
// here waits for the network: Publish is safe from any thread, and the network thread itself repeats a repeating
// message.
class TMqttClient : public QObject {
    Q_OBJECT
  public:
    // The network thread's name, as /proc and top show it.
    static constexpr char NetworkThreadName[] = "quvdesk-mqtt";

    explicit TMqttClient(TMqttOptions options, QObject *parent = nullptr);
    ~TMqttClient() override;
    TMqttClient(const TMqttClient &) = delete;
    TMqttClient &operator=(const TMqttClient &) = delete;

    // Starts the network thread; false (with Problem) when the options cannot work (e.g. a CA file that TLS cannot
    // load).
    bool Start();
    // Publishes final (if any) and the disconnect on an accepted connection and stops the network thread, within a
    // fraction of a second: a connection still being made is dropped, and the broker's will covers a final message
    // that could not go out.
    void Stop(const std::optional<TMqttMessage> &final = std::nullopt);
    // Queues a message; false when there is no connection now (the message is dropped).
    bool Publish(const QString &topic, const QByteArray &payload, bool retain, int qos = 1);
    // Publishes a retained message (QoS 1) that must not go stale: until a later call replaces it, it is published
    // again whenever it has not gone out for `every`, by the network thread, without waking the caller's. False when
    // there is no connection now: the message goes out with the next repeat after a connection is made.
    bool PublishRepeating(const QString &topic, const QByteArray &payload, std::chrono::milliseconds every);
    // True between the broker's acceptance of a connection and its loss.
    bool IsConnected() const { return m_connected; }
    // Why Start failed, or why the last connection attempt or connection ended.
    QString Problem() const;
    // Subscribes now only, QoS 0; the broker acknowledges it with SubscribeAcknowledged(mid). -1 when not connected.
    int SubscribeOnce(const QStringList &topics);

  signals:
    // The broker accepted the connection (also after each reconnect).
    void Connected();
    // The connection was refused or ended; reason is for people.
    void Disconnected(const QString &reason);
    // A message of a subscribed topic.
    void MessageReceived(const QString &topic, const QByteArray &payload, bool retained);
    // The broker acknowledged the subscription with that message id.
    void SubscribeAcknowledged(int mid);

  private:
    void Run();
    bool WaitBeforeRetry(int seconds);
    int MsUntilRepeat() const;
    void RepeatIfDue();
    void SetProblem(const QString &text);
    void OnConnect(int rc);
    void OnDisconnect(int rc);
    void OnMessage(const mosquitto_message &message);
    void DeliverMessages();
    static void ConnectCallback(mosquitto *mosq, void *self, int rc);
    static void DisconnectCallback(mosquitto *mosq, void *self, int rc);
    static void MessageCallback(mosquitto *mosq, void *self, const mosquitto_message *message);
    static void SubscribeCallback(mosquitto *mosq, void *self, int mid, int count, const int *granted);

    TMqttOptions m_options;
    mosquitto *m_mosq = nullptr;
    std::thread m_thread;
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_connected{false};
    mutable std::mutex m_lock; // guards m_problem, m_repeating and the retry wait
    std::condition_variable m_wake;
    QString m_problem;
    struct TRepeating {
        QByteArray Topic;
        QByteArray Payload;
        std::chrono::milliseconds Every{};
        std::chrono::steady_clock::time_point Due;
    };
    std::optional<TRepeating> m_repeating; // guarded by m_lock
    std::mutex m_inboxLock;                // guards m_inbox
    std::vector<TMqttMessage> m_inbox;     // arrived, not yet handed to the client's thread
};
