// What showing a page costs all day: the stand-in service's demo panel (values changing every second, a trend, an
// alarm line) shown for a while in QuvDeskRun, in a bare Qt WebEngine window and in Debian's chromium in kiosk mode
// with the runner's engine switches, one after the other. For each: the CPU time of its process tree once the page
// has loaded and settled, and its PSS at the end (smaps_rollup summed over the tree), as ratios to the bare window.
// Usage: bench_page_cost [--seconds N] (default 300 per program)
#include "CurlClient.h"
#include "FakeCloudProcess.h"
#include "RunnerFolder.h"
#include "browser/RuntimeSetup.h"
#include "common/ProcessTree.h"
#include "items/ItemManager.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>

#include <cstdio>
#include <functional>
#include <optional>
#include <unistd.h>

namespace {

// After the page's request, time for its load, first fit and first animations before the CPU clock counts.
constexpr int SettleSeconds = 10;

struct Cost {
    double cpuSeconds = 0;
    double pssMiB = 0;
};

// Starts program, waits until the stand-in served it the page and it settled, counts its tree's CPU for seconds,
// reads its PSS, and ends it.
std::optional<Cost> Measure(const char *name, const FakeCloudProcess &cloud, const QString &program,
                            const QStringList &args, const QProcessEnvironment &environment, int seconds)
{
    CurlClient client;
    const int before = cloud.Requests(client, "/Gui");
    QProcess process;
    process.setProcessEnvironment(environment);
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.setStandardOutputFile(QProcess::nullDevice());
    process.start(program, args);
    if (!process.waitForStarted(10000)) {
        std::printf("%-20s did not start: %s\n", name, qPrintable(process.errorString()));
        return std::nullopt;
    }
    const auto end = [&process] {
        process.terminate();
        if (!process.waitForFinished(10000)) {
            process.kill();
            process.waitForFinished(5000);
        }
    };
    QElapsedTimer timer;
    timer.start();
    while (cloud.Requests(client, "/Gui") == before) {
        if (timer.elapsed() > 60000 || process.state() != QProcess::Running) {
            std::printf("%-20s never asked for the page\n", name);
            end();
            return std::nullopt;
        }
        QThread::msleep(100);
    }
    QThread::sleep(SettleSeconds);
    const auto cpu0 = ProcessTreeThreadCpuNs(process.processId());
    QThread::sleep(seconds);
    Cost cost;
    cost.cpuSeconds = CpuSecondsBetween(cpu0, ProcessTreeThreadCpuNs(process.processId()));
    cost.pssMiB = ProcessTreePssKiB(process.processId()) / 1024.0;
    const bool stayed = process.state() == QProcess::Running;
    end();
    if (!stayed) {
        std::printf("%-20s ended while it was measured\n", name);
        return std::nullopt;
    }
    std::printf("%-20s CPU %8.2f s (%5.1f %% of one core)  PSS %6.0f MiB\n", name, cost.cpuSeconds,
                100 * cost.cpuSeconds / seconds, cost.pssMiB);
    std::fflush(stdout);
    return cost;
}

// The demo page's address with a session of its own, as the runner would open it.
QString DemoPageUrl(const TRunnerFolder &runner)
{
    QTemporaryDir folder;
    TpcMgr mgr(folder.path());
    const std::unique_ptr<TpcItem> item = RunnerFolderItem(runner);
    return item->Login(mgr.HttpCache, mgr.ServiceHosts) ? item->PageURL() : QString();
}

void PrintRatio(const char *name, const std::optional<Cost> &cost, const Cost &reference)
{
    if (cost)
        std::printf("| %-20s | %6.2fx | %6.2fx |\n", name, cost->cpuSeconds / reference.cpuSeconds,
                    cost->pssMiB / reference.pssMiB);
    else
        std::printf("| %-20s | %7s | %7s |\n", name, "-", "-");
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("CPU and memory of showing the demo page: QuvDeskRun, a bare Qt "
                                                    "WebEngine window and chromium --kiosk"));
    parser.addHelpOption();
    const QCommandLineOption secondsOption(QStringLiteral("seconds"),
                                           QStringLiteral("How long each program shows the page (default 300)."),
                                           QStringLiteral("N"), QStringLiteral("300"));
    parser.addOption(secondsOption);
    parser.process(app);
    bool ok = false;
    const int seconds = parser.value(secondsOption).toInt(&ok);
    if (!ok || seconds <= 0) {
        std::fprintf(stderr, "bench_page_cost: --seconds takes a positive number\n");
        return 2;
    }
    if (qEnvironmentVariableIsEmpty("DISPLAY")) {
        std::fprintf(stderr, "bench_page_cost needs an X server: tests/browser/run-x11 build/bench/bench_page_cost\n");
        return 1;
    }

    FakeCloudProcess cloud(QStringLiteral(DEMO_ACCOUNTS));
    if (!cloud.Started()) {
        std::fprintf(stderr, "bench_page_cost: the stand-in service did not start: %s\n",
                     qPrintable(cloud.ErrorOutput()));
        return 1;
    }
    // The runner beside a data file with the stand-in's demo project, full screen.
    TRunnerFolder runnerItem = DemoPanelFolder(cloud.HttpBase());
    runnerItem.Program = QStringLiteral(QUVDESKRUN_PATH);
    QTemporaryDir runnerFolder;
    const QString url = DemoPageUrl(runnerItem);
    if (!WriteRunnerFolder(runnerFolder.path(), runnerItem) || url.isEmpty()) {
        std::fprintf(stderr, "bench_page_cost: no runner folder or no login at the stand-in service\n");
        return 1;
    }

    // The bare window gets the runner's engine switches as the runner gives them, through the engine's variable.
    QStringList switches = QString::fromLocal8Bit(qgetenv("QTWEBENGINE_CHROMIUM_FLAGS")).split(' ', Qt::SkipEmptyParts);
    for (const char *engineSwitch : BrowserEngineSwitches)
        if (!switches.contains(QLatin1String(engineSwitch)))
            switches << QLatin1String(engineSwitch);
    const QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    QProcessEnvironment bareEnvironment = environment;
    bareEnvironment.insert(QStringLiteral("QTWEBENGINE_CHROMIUM_FLAGS"), switches.join(' '));

    std::printf("the stand-in's demo page, %d s per program after %d s to settle, one after the other\n", seconds,
                SettleSeconds);
    std::fflush(stdout);
    const auto runner =
        Measure("QuvDeskRun", cloud, runnerFolder.filePath(QStringLiteral("QuvDeskRun")), {}, environment, seconds);
    const auto bare =
        Measure("bare Qt WebEngine", cloud, QStringLiteral(BARE_WEBVIEW_PATH), {url}, bareEnvironment, seconds);
    std::optional<Cost> chromium;
    const QString chromiumPath = QStandardPaths::findExecutable(QStringLiteral("chromium"));
    if (chromiumPath.isEmpty()) {
        std::printf("%-20s not installed\n", "chromium --kiosk");
    } else {
        QTemporaryDir profile;
        QStringList args{QStringLiteral("--kiosk"), QStringLiteral("--no-first-run"),
                         QStringLiteral("--disable-component-update"), QStringLiteral("--disable-sync"),
                         QStringLiteral("--user-data-dir=") + profile.path()};
        if (geteuid() == 0) // as the engine runs as root (QTWEBENGINE_DISABLE_SANDBOX)
            args << QStringLiteral("--no-sandbox");
        chromium =
            Measure("chromium --kiosk", cloud, chromiumPath, args + switches + QStringList{url}, environment, seconds);
    }
    if (!bare)
        return 1;

    std::printf("\nagainst the bare Qt WebEngine window in this run:\n");
    std::printf("| %-20s | %7s | %7s |\n|%s|%s|%s|\n", "program", "CPU", "PSS", "----------------------", "---------",
                "---------");
    PrintRatio("QuvDeskRun", runner, *bare);
    PrintRatio("bare Qt WebEngine", bare, *bare);
    PrintRatio("chromium --kiosk", chromium, *bare);
    if (runner && chromium)
        std::printf("\nQuvDeskRun / chromium --kiosk: CPU %.2fx (goal <= 1.00), PSS %.2fx\n",
                    runner->cpuSeconds / chromium->cpuSeconds, runner->pssMiB / chromium->pssMiB);
    return runner ? 0 : 1;
}
