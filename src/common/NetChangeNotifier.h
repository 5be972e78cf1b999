#pragma once

#include <functional>

// Starts a worker thread that calls notify, delayMs after each change of the IPv4 address table; a burst of
// changes within the delay gives one call. ready, when given, is called on that thread once it listens.
// notify and ready run on the worker thread. A second call replaces the callbacks and starts a second thread.
void StartNetChangeNotify(std::function<void()> notify, int delayMs, std::function<void()> ready = {});

// The worker thread's procedure: waits for address changes until the change socket fails.
void NetChangeLoop();
