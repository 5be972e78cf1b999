#pragma once

#include "RendererWatch.h"

#include <QtGlobal>

#include <functional>

struct TpcConfigFlags;

// The longest wait between attempts unless "RetryMaxSeconds" says otherwise, and the most it may say (a day).
constexpr int DefaultRetryMaxSeconds = 15;
constexpr int LongestRetryMaxSeconds = 86400;
// The longest "WatchdogSeconds" taken (a day): more would not fit the milliseconds.
constexpr int LongestWatchdogSeconds = 86400;

// How the supervisor behaves; the keys of "QuvDesk_cfg.txt" set the first three and BackoffCapMs, tests the rest.
struct TSupervisorOptions {
    bool NoRetry = false;       // "NoRetry": a failed start-up ends after the error box, as without supervision
    int WatchdogMs = 30000;     // "WatchdogSeconds": a page that answers no heartbeat this long is reloaded; 0 off
    qint64 MemoryLimitMB = 0;   // "MemoryLimitMB": PSS limit of the page's render process; 0 off
    bool EndsProgram = true;    // a hang that no new view cures ends the program (the runner); the manager stays
    bool KeepsRunning = false;  // a permanent failure waits for a change instead of ending (a locked kiosk)
    int ChangeRetryMs = 300000; // how often a failure that waits for a change is tried again all the same
    int MemoryCheckMs = 60000;  // how often the render process's memory is read
    int RecoveryGapMs = 5000;   // a page that crashes again at once is reloaded no more often than this
    int BackoffFirstMs = 1000;  // first wait between attempts, doubled up to BackoffCapMs
    int BackoffCapMs = DefaultRetryMaxSeconds * 1000; // "RetryMaxSeconds": a panel is back soon after its service
    int LoadTimeoutMs = 60000;                        // a page load that has not ended by then counts as failed
    int SlowLoginMs = 1500; // a first login that has not answered by then shows the status page while it waits
    std::function<qint64(qint64 pid)>
        ReadPssKiB; // a process's PSS, or any figure up to the limit when under; /proc when empty
    TRendererWatch::TReader ReadRendererThread;   // the render process's main thread; /proc when empty
    std::function<void(int exitCode)> EndProgram; // ends the event loop; QCoreApplication::exit when empty
};

// Exit code of a runner that ended because its page hung and neither a reload nor a new view cured it.
constexpr int ExitCodePageHung = 3;

// A quarter of the machine's memory, at least 512 MB.
qint64 DefaultMemoryLimitMB();

// The options from the configuration keys; missing keys keep their defaults.
TSupervisorOptions SupervisorOptionsFromConfig(const TpcConfigFlags &config);
