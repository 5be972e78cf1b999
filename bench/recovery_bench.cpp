// Recovery of QuvDeskRun from each fault, as a ratio to its own cold start in the same run; how soon the status
// page shows once a failure is seen; and the idle CPU cost of the watchdog and the memory guard.
#include "CurlClient.h"
#include "IdleRunners.h"
#include "RunnerHarness.h"
#include "browser/Application.h"
#include "browser/RuntimeSetup.h"
#include "common/ProcessTree.h"
#include "supervisor/ProcessMemory.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <QWebEnginePage>
#include <QWebEngineView>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <map>
#include <memory>
#include <vector>

namespace {

constexpr int IdleMinutes = 5;

// Idle CPU of runners on the same static page at the same time: one with the watchdog and the memory guard at their
// defaults, two with both off.
bool IdleCost(const QString &server)
{
    const QByteArray bothOff = "WatchdogSeconds=0\nMemoryLimitMB=0\n";
    TRunnerProcess on(server, {});
    TRunnerProcess off(server, bothOff);
    TRunnerProcess control(server, bothOff);
    // They start, show their page and settle; the watchdog's first look at a new render process (15 s after the
    // start) asks the page once, which belongs to the start, not to the idle hours after it.
    QThread::sleep(40);
    // What this machine charges for one wake-up of a process as large as the runner's, and of a small one.
    QProcess large;
    QProcess small;
    large.start(QStringLiteral(WAKE_COST_PATH), {QString::number(on.ResidentMiB()), "4", "15000"});
    small.start(QStringLiteral(WAKE_COST_PATH), {"1", "4", "15000"});
    const TIdleCost cost = MeasureIdleCost("watchdog and memory guard", on, off, control, IdleMinutes);
    if (large.waitForFinished(30000) && small.waitForFinished(30000))
        std::printf("this machine charges %s ms of CPU per wake-up of a process holding %lld MiB, %s ms of one "
                    "holding 1 MiB\n",
                    large.readAllStandardOutput().trimmed().constData(), on.ResidentMiB(),
                    small.readAllStandardOutput().trimmed().constData());
    if (!cost.Complete)
        return false;
    std::printf("idle CPU, median of %d minutes: watchdog and memory guard on / off %.2fx (goal <= 1.1x)%s; the two "
                "runners with both off differ %.2fx\n",
                IdleMinutes, cost.Ratio, cost.Ratio <= 1.1 ? "" : " NOT MET", cost.AlikeRatio);
    return cost.Ratio <= 1.1;
}

// Seconds until the next attempt of a waiting supervisor: the back-off step a recovery may add.
double BackoffStep(const TRunnerInProcess &runner)
{
    const QDateTime next = runner.Supervisor()->Status().NextAttempt;
    return next.isValid() ? std::max<qint64>(0, QDateTime::currentDateTime().msecsTo(next)) / 1000.0 : 0;
}

} // namespace

int main(int argc, char *argv[])
{
    if (!PrepareBrowserRuntime())
        return 1;
    TQuvApplication app(argc, argv);
    std::setvbuf(stdout, nullptr, _IOLBF, 0); // each figure as soon as it is measured
    TStandInService cloud;
    QTemporaryDir folder;
    const int watchdogSeconds = 3;
    if (!cloud.Start() || !WriteRunnerFolder(folder.path(), cloud.HttpBase(),
                                             QStringLiteral("WatchdogSeconds=%1\n").arg(watchdogSeconds).toUtf8()))
        return 1;
    CurlClient admin;
    if (argc > 1 && qstrcmp(argv[1], "idle") == 0) // only the idle cost
        return IdleCost(cloud.HttpBase()) ? 0 : 2;

    // The reference: cold starts to the fitted page in this process, after a first one that warms the engine up.
    std::vector<double> colds;
    for (int run = 0; run < 4; ++run) {
        QElapsedTimer start;
        start.start();
        TRunnerInProcess runner(folder.path());
        const double seconds = runner.WaitPageBack(start);
        if (seconds < 0) {
            std::fprintf(stderr, "bench_recovery: the cold start did not show the page\n");
            return 1;
        }
        if (run > 0)
            colds.push_back(seconds);
    }
    const double cold = Median(colds);
    std::printf("cold start to the fitted page: %.2f s (median of %zu)\n", cold, colds.size());
    bool allMet = true;
    const auto report = [&](const char *fault, double seconds, double step) {
        const bool met = seconds >= 0 && seconds <= 1.5 * cold + step;
        allMet &= met;
        std::printf("%-28s %.2f s = %.2fx cold start (goal <= 1.5x", fault, seconds, seconds / cold);
        if (step > 0)
            std::printf(" + back-off step %.2f s = %.2fx", step, (1.5 * cold + step) / cold);
        std::printf(")%s\n", met ? "" : " NOT MET");
    };

    // The service is not listening at the start; it comes up 10 s later on the same port.
    cloud.Stop();
    auto inProcess = std::make_unique<TRunnerInProcess>(folder.path());
    TRunnerInProcess &runner = *inProcess;
    QElapsedTimer failureSeen; // the last failed load of the item's page
    QObject::connect(&runner.window, &TfrmChrom::ItemPageFailed, [&] { failureSeen.start(); });
    WaitFor([&] { return runner.State() == TSupervisorState::Waiting; }, 30000);
    WaitFor([] { return false; }, 10000);
    double step = BackoffStep(runner);
    cloud.Start();
    QElapsedTimer faultEnd; // from when the service listens again
    faultEnd.start();
    report("service not yet listening", runner.WaitPageBack(faultEnd), step);

    // The service stops for 20 s and starts again.
    cloud.Stop();
    runner.window.ReloadIgnoringCache();
    const bool statusShown = WaitFor(
        [&] {
            return runner.State() == TSupervisorState::Waiting &&
                   runner.window.Browser()->url().scheme() == QStringLiteral("data") &&
                   !runner.window.Browser()->page()->isLoading();
        },
        10000);
    const double statusDelay = statusShown && failureSeen.isValid() ? failureSeen.nsecsElapsed() / 1e9 : -1;
    WaitFor([] { return false; }, 20000);
    step = BackoffStep(runner);
    cloud.Start();
    faultEnd.restart();
    report("service stopped for 20 s", runner.WaitPageBack(faultEnd), step);
    std::printf("status page on screen %.3f s after the failure was seen (goal <= 1 s)%s\n", statusDelay,
                statusDelay >= 0 && statusDelay <= 1 ? "" : " NOT MET");

    faultEnd.restart();
    admin.Get(cloud.HttpBase() + QStringLiteral("/admin/expire-all"));
    runner.window.ReloadIgnoringCache();
    report("expired session", runner.WaitPageBack(faultEnd), 0);

    faultEnd.restart();
    ::kill(pid_t(runner.window.Browser()->page()->renderProcessPid()), SIGKILL);
    report("killed render process", runner.WaitPageBack(faultEnd), 0);

    // The page hangs once loaded. The fault is seen when the watchdog's time without an answer is over; from then
    // on the recovery is timed like the others.
    QElapsedTimer hangSeen;
    const QMetaObject::Connection watchdog =
        QObject::connect(runner.Supervisor(), &TPageSupervisor::StatusChanged, [&](const TSupervisorStatus &status) {
            if (status.State == TSupervisorState::Recovering && !hangSeen.isValid())
                hangSeen.start();
        });
    QElapsedTimer hanging; // since the page that hangs loaded
    const QMetaObject::Connection loaded = QObject::connect(&runner.window, &TfrmChrom::PageLoaded, [&](bool ok) {
        if (ok && !hanging.isValid())
            hanging.start();
    });
    admin.Get(cloud.HttpBase() + QStringLiteral("/admin/hang-pages?count=1"));
    runner.Supervisor()->Reload(); // the page's own reload: it loads the page that hangs
    WaitFor([&] { return hanging.isValid(); }, 30000);
    QObject::disconnect(loaded);
    WaitFor([&] { return hangSeen.isValid(); }, 60000);
    const double detection = hanging.nsecsElapsed() / 1e9 - (hangSeen.isValid() ? hangSeen.nsecsElapsed() / 1e9 : 0);
    report("page that stops answering", hangSeen.isValid() ? runner.WaitPageBack(hangSeen) : -1, 0);
    std::printf("the hang was seen %.2f s after the page that hangs loaded (WatchdogSeconds=%d)\n", detection,
                watchdogSeconds);
    QObject::disconnect(watchdog);
    std::printf("address change: see the fault-injection test (it needs a network namespace)\n");
    inProcess.reset(); // its engine would add to the idle runners' machine load

    allMet &= IdleCost(cloud.HttpBase());
    return allMet ? 0 : 2;
}
