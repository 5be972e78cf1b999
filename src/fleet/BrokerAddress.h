#pragma once

#include <QString>

#include <optional>

// Where a broker listens, from an address "mqtt://host:port" or "mqtts://host:port".
struct TBrokerAddress {
    QString Host;
    int Port = 0;
    bool Tls = false;
};

// Splits a broker address; the port defaults to 1883 (mqtt) or 8883 (mqtts). Nothing but scheme, host and an
// optional port is allowed; error says why an address was refused.
std::optional<TBrokerAddress> ParseBrokerUrl(const QString &url, QString *error);
