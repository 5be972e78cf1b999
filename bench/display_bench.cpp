// The runner's CPU with its display switched off by the schedule against two runners with it on, all on the demo
// panel (values that change every second) at the same time: a dark display should cost less, since the engine
// paints nothing for a hidden page while its scripts run on.
// Usage: bench_display [MINUTES [SECONDS-PER-MINUTE]] (default 10 minutes of 60 s; "1 10" is a quick run)
#include "IdleRunners.h"
#include "RunnerHarness.h"

#include <QCoreApplication>
#include <QThread>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    std::setvbuf(stdout, nullptr, _IOLBF, 0); // each period as soon as it is measured
    const int minutes = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10;
    const int secondsPerMinute = argc > 2 ? std::max(1, std::atoi(argv[2])) : 60;
    TStandInService cloud;
    if (!cloud.Start())
        return 1;
    // On one second a week: dark from the start, as at night.
    const QByteArray dark = "DisplaySchedule=Mo 00:00:00-00:00:01\n";
    TRunnerProcess off(cloud.HttpBase(), dark);
    TRunnerProcess on(cloud.HttpBase(), {});
    TRunnerProcess control(cloud.HttpBase(), {});
    QThread::sleep(30); // they start, show the page and settle
    const TIdleCost cost = MeasureIdleCost("display dark", off, on, control, minutes, secondsPerMinute);
    if (!cost.Complete)
        return 1;
    std::printf("runner CPU on the demo panel, median of %d periods of %d s: display off / on %.2fx (goal < 1.0x)%s; "
                "the two runners with the display on differ %.2fx\n",
                minutes, secondsPerMinute, cost.Ratio, cost.Ratio < 1.0 ? "" : " NOT MET", cost.AlikeRatio);
    return cost.Ratio < 1.0 ? 0 : 2;
}
