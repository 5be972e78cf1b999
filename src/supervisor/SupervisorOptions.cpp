/*
 * Turns configuration values into supervisor options; seconds are limited before they become
 * milliseconds, so the products fit an int.
 */
#include "SupervisorOptions.h"

#include "items/ConfigFlags.h"

#include <algorithm>

#include <unistd.h>

qint64 DefaultMemoryLimitMB()
{
    const long pages = sysconf(_SC_PHYS_PAGES);
    const long pageSize = sysconf(_SC_PAGESIZE);
    // Widened before multiplying, so a 32-bit long cannot overflow; a failed sysconf gives 0 and
    // thus the 512 MB floor.
    const qint64 totalMB = pages > 0 && pageSize > 0 ? qint64(pages) * pageSize / (1024 * 1024) : 0;
    return std::max<qint64>(512, totalMB / 4);
}

TSupervisorOptions SupervisorOptionsFromConfig(const TpcConfigFlags &config)
{
    TSupervisorOptions options;
    options.NoRetry = config.Int(QStringLiteral("NoRetry"), 0) != 0;
    const qint32 watchdogSeconds = config.Int(QStringLiteral("WatchdogSeconds"), 30);
    options.WatchdogMs = std::clamp(watchdogSeconds, 0, LongestWatchdogSeconds) * 1000;
    const qint32 memoryLimit = config.Int(QStringLiteral("MemoryLimitMB"), -1);
    // Only a negative value takes the machine's default; 0 stays and turns the limit off.
    options.MemoryLimitMB = memoryLimit < 0 ? DefaultMemoryLimitMB() : memoryLimit;
    const qint32 retryMax = config.Int(QStringLiteral("RetryMaxSeconds"), DefaultRetryMaxSeconds);
    // Zero or less means the default of 15 s, not retries without a wait.
    options.BackoffCapMs = (retryMax > 0 ? std::min(retryMax, LongestRetryMaxSeconds) : DefaultRetryMaxSeconds) * 1000;
    return options;
}
