#pragma once

#include <functional>

// Runs the event loop until condition holds or timeoutMs pass, looking every few milliseconds; answers whether it
// held. Without an application object it only looks.
bool WaitFor(const std::function<bool()> &condition, int timeoutMs = 15000);

// Runs the event loop for ms milliseconds.
void Pump(int ms);
