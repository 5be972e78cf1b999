#pragma once

#include <QtGlobal>

#include <vector>

// The process and its descendants, from /proc, the root first.
std::vector<qint64> ProcessTree(qint64 root);

// Proportional set size of the process and its descendants, in KiB.
qint64 ProcessTreePssKiB(qint64 root);
