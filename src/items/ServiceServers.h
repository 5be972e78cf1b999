#pragma once

#include <QString>

// Servers of the cloud service, formed from its two host names; port always written out. The hosts are set at
// build time and may be replaced at run time by a deployment's configuration (SetServiceHosts).

// Device login server.
QString DefaultDeviceServer();
// Device group login and information server; also the group page server.
QString DefaultGroupServer();
// Lumiface login server.
QString DefaultLumifaceLoginServer();
// Lumiface page server (plain http).
QString DefaultLumifacePageServer();

// Replaces the hosts for this process; an empty text keeps the build-time host. False (nothing changed) when a
// text is no host name (letters, digits, '-' and '.', or an IPv4 address).
bool SetServiceHosts(const QString &mainHost, const QString &lumifaceHost);
