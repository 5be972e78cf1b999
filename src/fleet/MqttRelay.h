#pragma once

#include "RelayChannel.h"

#include <memory>
#include <optional>

// The helper's side of a relayed connection: a TMqttClient made and driven by the runner's frames, whose events go
// back as frames. When the runner goes away without saying stop, its will is published at once.
class TMqttRelay : public QObject {
    Q_OBJECT
  public:
    explicit TMqttRelay(int descriptor, QObject *parent = nullptr);
    ~TMqttRelay() override;

    bool IsOpen() const { return m_channel.IsOpen(); }

  signals:
    // The relay is over: the runner said stop or went away, or the connection could not start.
    void Ended();

  private:
    void Received(TRelayFrame kind, QDataStream &fields);
    void Open(const TMqttOptions &options);
    void End(const std::optional<TMqttMessage> &final);

    TRelayChannel m_channel;
    std::unique_ptr<TMqttClient> m_client;
    std::optional<TMqttMessage> m_will;
    bool m_ended = false;
};
