#pragma once

#include <QByteArray>
#include <QtGlobal>

#include <map>
#include <vector>

// The process and its descendants, from /proc, the root first.
std::vector<qint64> ProcessTree(qint64 root);

// Proportional set size of the process and its descendants, in KiB: by default all of it, or one field of
// /proc/PID/smaps_rollup such as "Pss_Anon" (the heaps, which other programs mapping the same libraries leave
// alone).
qint64 ProcessTreePssKiB(qint64 root, const QByteArray &field = "Pss");

// CPU time (user and system) of every thread of the process and its descendants in nanoseconds, by thread id,
// from the scheduler's statistics (the clock ticks of /proc/PID/stat are 10 ms, too coarse for an idle program).
std::map<qint64, qint64> ProcessTreeThreadCpuNs(qint64 root);

// How many times each thread of the process and its descendants was put on a CPU (a wake-up, or a return after it
// was preempted), by thread id: what an idle program costs apart from how much a wake-up costs on the machine.
std::map<qint64, qint64> ProcessTreeThreadRuns(qint64 root);

// CPU seconds of the process and its descendants.
double ProcessTreeCpuSeconds(qint64 root);

// How much the per-thread counts grew between two samples: threads that ended in between count with nothing
// rather than taking their earlier count off, threads that started count whole.
qint64 GrowthBetween(const std::map<qint64, qint64> &before, const std::map<qint64, qint64> &after);
// GrowthBetween of two samples of ProcessTreeThreadCpuNs, in seconds.
double CpuSecondsBetween(const std::map<qint64, qint64> &before, const std::map<qint64, qint64> &after);
