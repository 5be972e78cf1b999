#pragma once

#include "MqttClient.h"

#include <QPointer>
#include <QProcess>
#include <QTimer>

#include <memory>

class TRelayChannel;
enum class TRelayFrame : qint32;

// A connection kept by a helper program (a TMqttRelay) on the other end of a local socket, so that the periodic
// traffic of an idle connection wakes that small process instead of this one, and a fault in the network code ends
// the helper, not this program. A helper that ends is started again after a doubling wait; its connection then
// reports Connected as any reconnect does. Everything here runs on the client's own thread.
class TMqttRelayClient : public TMqttConnection {
    Q_OBJECT
  public:
    // The descriptor on which the helper finds its end of the socket.
    static constexpr int HelperDescriptor = 3;

    TMqttRelayClient(TMqttOptions options, QString helperProgram, QObject *parent = nullptr);
    ~TMqttRelayClient() override;

    // Starts the helper and waits (at most a few seconds, for the helper alone, never for the network) for its
    // word on whether the connection could start.
    bool Start() override;
    void Stop(const std::optional<TMqttMessage> &final = std::nullopt) override;
    bool Publish(const QString &topic, const QByteArray &payload, bool retain, int qos = 1) override;
    bool PublishRepeating(const QString &topic, const QByteArray &payload, std::chrono::milliseconds every) override;
    bool IsConnected() const override { return m_connected; }
    QString Problem() const override { return m_problem; }
    // The helper's process id; 0 while none runs.
    qint64 HelperPid() const;

  private:
    bool Launch();
    void Received(TRelayFrame kind, QDataStream &fields);
    void HelperEnded();
    void RestartLater();
    void Discard();

    TMqttOptions m_options;
    QString m_helperProgram;
    QPointer<QProcess> m_process;
    QPointer<TRelayChannel> m_channel;
    bool m_connected = false;
    bool m_started = false; // the running helper's connection started
    bool m_gaveUp = false;  // the options cannot work; starting the helper again would not help
    bool m_stopping = false;
    bool m_inStart = false; // Start waits for the helper's word
    QString m_problem;
    QTimer m_restart;
    int m_restartSeconds;
};
