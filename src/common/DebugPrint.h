#pragma once

#include <QString>

#include <functional>

// Writes one diagnostic line to standard error (the journal keeps it under systemd); callable from any thread.
void DebugPrint(const QString &text);

// Replaces where DebugPrint lines go, for tests; an empty function restores standard error.
void SetDebugPrintSink(std::function<void(const QString &)> sink);
