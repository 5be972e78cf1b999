#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <functional>
#include <vector>

// Runs a program to its end; its wall time in seconds, or a negative number when it failed.
double TimeProgram(const QString &program, const QStringList &args, QByteArray *out = nullptr);

// Something to time, by name.
struct TimedProgram {
    const char *Name;
    std::function<double()> Run; // wall time in seconds, negative when it failed
};

// Median wall times of the programs after a warm-up run of each, taken in turns so that the machine's load of the
// moment weighs on all alike; printed, and empty when a run failed.
std::vector<double> MedianTimes(const std::vector<TimedProgram> &programs, int runs);
