#pragma once

#include <QString>

#include <optional>

// The cloud service's two host names and the servers formed from them, port always written out. A value: each item
// manager holds its own, and a login on a worker thread takes a copy.
struct TServiceHosts {
    QString Main;     // device and group servers
    QString Lumiface; // Lumiface servers

    // The hosts the build names.
    TServiceHosts();

    // Device login server.
    QString DeviceServer() const;
    // Device group login and information server; also the group page server.
    QString GroupServer() const;
    // Lumiface login server.
    QString LumifaceLoginServer() const;
    // Lumiface page server (plain http).
    QString LumifacePageServer() const;

    bool operator==(const TServiceHosts &) const = default;
};

// The hosts a deployment's configuration names; an empty text keeps the build-time host. None when a text is no
// host name (letters, digits, '-' and '.', or an IPv4 address).
std::optional<TServiceHosts> ConfiguredServiceHosts(const QString &mainHost, const QString &lumifaceHost);
