/*
 * Times whole program runs by wall clock, start-up included, and reduces repeated rounds to one
 * median per program. A negative time is the failure signal: a single run returns it, and the
 * rounds answer it by giving up with an empty result.
 */
#include "TimedRuns.h"

#include "IdleRunners.h"

#include <QElapsedTimer>
#include <QProcess>

#include <cstdio>

double TimeProgram(const QString &program, const QStringList &args, QByteArray *out)
{
    QProcess process;
    QElapsedTimer timer;
    timer.start();
    process.start(program, args);
    // A program that cannot start or is still running after 30 s fails here too; destroying the
    // QProcess on return kills one that is left.
    if (!process.waitForFinished(30000) || process.exitCode() != 0)
        return -1;
    const double seconds = timer.nsecsElapsed() / 1e9;
    if (out)
        *out = process.readAllStandardOutput();
    return seconds;
}

std::vector<double> MedianTimes(const std::vector<TimedProgram> &programs, int runs)
{
    std::vector<std::vector<double>> times(programs.size());
    for (const TimedProgram &program : programs)
        program.Run();
    for (int i = 0; i < runs; ++i) {
        for (size_t p = 0; p < programs.size(); ++p) {
            const double seconds = programs[p].Run();
            if (seconds < 0) {
                std::printf("%-28s failed\n", programs[p].Name);
                return {};
            }
            times[p].push_back(seconds);
        }
    }
    std::vector<double> medians;
    for (size_t p = 0; p < programs.size(); ++p) {
        medians.push_back(Median(times[p]));
        std::printf("%-28s %.1f ms (median of %d)\n", programs[p].Name, medians.back() * 1000, runs);
    }
    return medians;
}
