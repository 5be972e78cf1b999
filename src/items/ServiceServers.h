#pragma once

#include <QString>

// Built-in servers of the cloud service, formed from the hosts set at build time; port always written out.

// Device login server.
QString DefaultDeviceServer();
// Device group login and information server; also the group page server.
QString DefaultGroupServer();
// Lumiface login server.
QString DefaultLumifaceLoginServer();
// Lumiface page server (plain http).
QString DefaultLumifacePageServer();
