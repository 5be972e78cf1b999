/*
 * Samples the CPU and run counters of three running processes, sleeps, samples again and turns the
 * growth into ratios for that minute. The medians of those ratios are the result, and a last look
 * at the processes decides whether it counts as complete.
 */
#include "IdleRunners.h"

#include "common/ProcessTree.h"

#include <QThread>

#include <algorithm>
#include <cstdio>

TIdleCost MeasureIdleCost(const char *feature, const TRunnerProcess &on, const TRunnerProcess &off,
                          const TRunnerProcess &control, int minutes, int secondsPerMinute)
{
    const std::vector<const TRunnerProcess *> runners{&on, &off, &control};
    std::vector<double> ratios;
    std::vector<double> alikes;
    for (int minute = 1; minute <= minutes; ++minute) {
        std::vector<std::map<qint64, qint64>> cpu0;
        std::vector<std::map<qint64, qint64>> runs0;
        for (const TRunnerProcess *runner : runners) {
            cpu0.push_back(runner->CpuSample());
            runs0.push_back(runner->RunsSample());
        }
        QThread::sleep(secondsPerMinute);
        std::vector<double> cpu;
        std::vector<qint64> runs;
        for (size_t i = 0; i < runners.size(); ++i) {
            cpu.push_back(CpuSecondsBetween(cpu0[i], runners[i]->CpuSample()));
            runs.push_back(GrowthBetween(runs0[i], runners[i]->RunsSample()));
        }
        const double offMean = (cpu[1] + cpu[2]) / 2;
        // With 0.03 s on against 0.01 s and 0.02 s off, the mean is 0.015 s and the ratio 2.0. A
        // minute in which neither off runner used CPU enters as 0 instead of dividing by zero,
        // which pulls the median down.
        ratios.push_back(offMean > 0 ? cpu[0] / offMean : 0.0);
        alikes.push_back(std::min(cpu[1], cpu[2]) > 0 ? std::max(cpu[1], cpu[2]) / std::min(cpu[1], cpu[2]) : 0.0);
        std::printf("idle minute %d: %s on %.4f s (%lld thread runs), off %.4f s (%lld) and %.4f s (%lld): %.2fx\n",
                    minute, feature, cpu[0], runs[0], cpu[1], runs[1], cpu[2], runs[2], ratios.back());
        std::fflush(stdout);
    }
    TIdleCost cost{Median(ratios), Median(alikes), true};
    // An ended runner only clears Complete; the ratios are returned all the same, so a caller has
    // to check the flag before relying on them.
    for (const TRunnerProcess *runner : runners) {
        if (!runner->Running()) {
            std::printf("idle CPU: a runner ended before the end of the measurement (%s)\n",
                        qPrintable(runner->Ending()));
            cost.Complete = false;
        }
    }
    return cost;
}
