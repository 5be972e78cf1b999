// The runner's CPU with its display switched off by the schedule against on, on the demo panel (values that change
// every second): a dark display should cost less, since the engine paints nothing for a hidden page while its scripts
// run on. One runner may show on a display, so one runner takes turns: its schedule is on and off in periods of equal
// length, and the figure is the median of the dark periods against the median of the lit ones, measured in the same
// run. A period's first and last seconds, where the display changes, are left out.
// Usage: bench_display [MINUTES [PERIOD-SECONDS]] (default 10 minutes of 30 s periods; "2 10" is a quick run)
#include "FakeCloudProcess.h"
#include "IdleRunners.h"
#include "RunnerFolder.h"
#include "common/ProcessTree.h"

#include <QCoreApplication>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>
#include <QThread>
#include <QTime>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

constexpr int SettleSeconds = 30; // the runner starts, shows the page and settles
constexpr int EdgeSeconds = 2;    // left out at each end of a period

QString Clock(const QTime &time)
{
    return time.toString(QStringLiteral("HH:mm:ss"));
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    std::setvbuf(stdout, nullptr, _IOLBF, 0); // each period as soon as it is measured
    const int minutes = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10;
    const int period = argc > 2 ? std::max(2 * EdgeSeconds + 2, std::atoi(argv[2])) : 30;
    const int periods = std::max(2, minutes * 60 / period / 2 * 2);
    // The periods' wall times must not run over midnight.
    const int total = SettleSeconds + periods * period + 5;
    while (QTime::currentTime().secsTo(QTime(23, 59, 59)) < total)
        QThread::sleep(10);
    FakeCloudProcess cloud(QStringLiteral(DEMO_ACCOUNTS));
    if (!cloud.Started())
        return 1;
    const QTime first = QTime::currentTime().addSecs(SettleSeconds + 5);
    // Lit until the first period ends, then dark and lit in turns.
    QStringList lit{QStringLiteral("00:00:00-") + Clock(first.addSecs(period))};
    for (int k = 2; k < periods; k += 2)
        lit << Clock(first.addSecs(k * period)) + QLatin1Char('-') + Clock(first.addSecs((k + 1) * period));
    QTemporaryDir folder;
    // The stand-in's demo panel, full screen, on that schedule.
    TRunnerFolder demo = DemoPanelFolder(cloud.HttpBase());
    demo.Config = "DisplaySchedule=" + lit.join(QLatin1Char(',')).toUtf8() + "\n";
    demo.Program = QStringLiteral(QUVDESKRUN_PATH);
    if (!WriteRunnerFolder(folder.path(), demo))
        return 1;
    QProcess runner;
    runner.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    runner.setStandardOutputFile(QProcess::nullDevice());
    runner.start(folder.filePath(QStringLiteral("QuvDeskRun")), {});
    if (!runner.waitForStarted(10000))
        return 1;
    std::vector<double> dark;
    std::vector<double> on;
    for (int k = 0; k < periods; ++k) {
        const QTime start = first.addSecs(k * period + EdgeSeconds);
        QThread::msleep(std::max(0, QTime::currentTime().msecsTo(start)));
        const auto before = ProcessTreeThreadCpuNs(runner.processId());
        QThread::sleep(period - 2 * EdgeSeconds);
        const double cpu = CpuSecondsBetween(before, ProcessTreeThreadCpuNs(runner.processId()));
        (k % 2 ? dark : on).push_back(cpu);
        std::printf("period %d (%s): display %s, %.3f s of CPU\n", k + 1, qPrintable(Clock(start)),
                    k % 2 ? "off" : "on", cpu);
    }
    if (runner.state() != QProcess::Running) {
        std::printf("the runner ended before the end of the measurement (exit code %d)\n", runner.exitCode());
        return 1;
    }
    runner.terminate();
    runner.waitForFinished(10000);
    const double litCpu = Median(on);
    const double ratio = litCpu > 0 ? Median(dark) / litCpu : 0;
    std::printf("runner CPU on the demo panel, median of %d periods of %d s each: display off / on %.2fx (%.3f s / "
                "%.3f s, goal < 1.0x)%s\n",
                periods / 2, period - 2 * EdgeSeconds, ratio, Median(dark), litCpu, ratio < 1.0 ? "" : " NOT MET");
    return ratio < 1.0 ? 0 : 2;
}
