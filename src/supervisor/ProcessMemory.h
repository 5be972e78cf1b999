#pragma once

#include <QByteArray>
#include <QtGlobal>

// The "Pss:" figure of a /proc/<pid>/smaps_rollup text in KiB; -1 when it has none.
qint64 ParsePssKiB(const QByteArray &smapsRollup);

// The resident size of a process in KiB, from /proc/<pid>/statm; -1 when it cannot be read.
qint64 ReadProcessRssKiB(qint64 pid);

// The proportional set size of a process in KiB, from /proc/<pid>/smaps_rollup; -1 when it cannot be read.
// When the resident size (/proc/<pid>/statm) is already at most knownBelowKiB, that size comes back instead: the
// PSS can be no larger, and statm is a counter where smaps_rollup walks every mapping of the process.
qint64 ReadProcessPssKiB(qint64 pid, qint64 knownBelowKiB = 0);
