// The output power protocol's tables as wayland-scanner writes them, compiled as C++ as the idle-inhibit protocol's
// are (see WaylandIdleInhibitProtocol.cpp).
#include "wlr-output-power-management-unstable-v1-client-protocol.h"

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wattributes"
#include "wlr-output-power-management-unstable-v1-protocol.c"
#pragma GCC diagnostic pop
