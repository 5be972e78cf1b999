#pragma once

#include <functional>

// Runs the event loop until condition holds or timeoutMs pass; answers whether it held. Events from other threads
// wake it at once; without an application object it only looks every few milliseconds.
bool WaitFor(const std::function<bool()> &condition, int timeoutMs = 15000);

// Runs the event loop for ms milliseconds.
void Pump(int ms);
