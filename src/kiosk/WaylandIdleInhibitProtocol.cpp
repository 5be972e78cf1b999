// The idle-inhibit protocol's tables as wayland-scanner writes them, compiled as C++ (the project builds no C): the
// header's declarations come first and give them the C linkage they have in C. Its visibility mark on a name the
// header declared already changes nothing here, which GCC would warn about.
#include "idle-inhibit-unstable-v1-client-protocol.h"

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wattributes"
#include "idle-inhibit-unstable-v1-protocol.c"
#pragma GCC diagnostic pop
