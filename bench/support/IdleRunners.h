#pragma once

#include "RunnerProcess.h"

#include <algorithm>
#include <vector>

template <typename T> T Median(std::vector<T> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? T() : values[values.size() / 2];
}

// The idle CPU of a runner with a feature on against two with it off, all showing the same page at the same time.
// A runner's own wake-ups vary from minute to minute and what each costs varies from process to process, so each
// minute's ratio is taken against the mean of the two runners alike, and the figure is the median of the minutes;
// how far the two alike differ is the noise. Each minute's CPU and thread runs are printed, since how often the
// threads ran says what the feature adds whatever a wake-up costs on this machine.
struct TIdleCost {
    double Ratio = 0;      // median of the minutes' ratios, on / mean of off
    double AlikeRatio = 0; // median of the minutes' larger / smaller of the two off
    bool Complete = false; // every runner ran to the end
};
TIdleCost MeasureIdleCost(const char *feature, const TRunnerProcess &on, const TRunnerProcess &off,
                          const TRunnerProcess &control, int minutes, int secondsPerMinute = 60);
