// Start-up time and memory of QuvDeskRun against a bare Qt WebEngine window and chromium in kiosk mode, all
// loading the same page from a local service; medians of several runs after a warm-up, printed as ratios.
#include "ItemManager.h"
#include "ProcessTree.h"
#include "ScriptedService.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

namespace {

constexpr int Runs = 5;

// The page reports its load end to the service, which is how all three programs are timed alike.
const char Page[] = "<html><head><title>bench</title></head><body><h1>看板</h1>"
                    "<script>window.addEventListener('load', function () { fetch('/loaded'); });</script>"
                    "</body></html>";

struct Sample {
    double seconds;
    qint64 pssKiB;
};

// Starts a program, waits for the page's load beacon, measures, then stops the program.
std::optional<Sample> Measure(ScriptedService &service, const QString &program, const QStringList &args)
{
    const int before = service.Count("/loaded");
    QProcess process;
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.setStandardOutputFile(QProcess::nullDevice());
    QElapsedTimer timer;
    timer.start();
    process.start(program, args);
    if (!process.waitForStarted(10000))
        return std::nullopt;
    while (service.Count("/loaded") == before) {
        if (timer.elapsed() > 60000 || process.state() == QProcess::NotRunning)
            return std::nullopt;
        QThread::msleep(2);
    }
    const double seconds = timer.nsecsElapsed() / 1e9;
    QThread::msleep(1500); // let it settle before memory is read
    const qint64 pss = ProcessTreePssKiB(process.processId());
    process.terminate();
    if (!process.waitForFinished(10000)) {
        process.kill();
        process.waitForFinished(5000);
    }
    return Sample{seconds, pss};
}

template <typename T> T Median(std::vector<T> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

struct Result {
    double seconds = 0;
    double pssMiB = 0;
    bool ok = false;
};

Result Bench(const char *name, const std::function<std::optional<Sample>()> &run)
{
    run(); // warm-up
    std::vector<double> seconds;
    std::vector<qint64> pss;
    for (int i = 0; i < Runs; ++i) {
        if (const auto sample = run()) {
            seconds.push_back(sample->seconds);
            pss.push_back(sample->pssKiB);
        }
    }
    if (seconds.empty()) {
        std::printf("%-22s could not be measured\n", name);
        return {};
    }
    Result result{Median(seconds), Median(pss) / 1024.0, true};
    std::printf("%-22s load end %.3f s, PSS %.0f MiB (median of %zu)\n", name, result.seconds, result.pssMiB,
                seconds.size());
    return result;
}

} // namespace

int main()
{
    if (qEnvironmentVariableIsEmpty("DISPLAY")) {
        std::fprintf(stderr, "bench_runner needs an X server: tests/browser/run-x11 %s\n", "build/bench/bench_runner");
        return 1;
    }
    ScriptedService service;
    service.Reply("/login", "OK\r\nBENCHSESSION\r\n");
    service.Reply("/Gui", Page, 200, "text/html; charset=utf-8");
    service.Reply("/loaded", "");
    const QString url = service.Base() + QStringLiteral("/Gui?SID=BENCHSESSION");

    QTemporaryDir folder;
    const QString runner = folder.filePath(QStringLiteral("QuvDeskRun"));
    QFile::copy(QStringLiteral(QUVDESKRUN_PATH), runner);
    {
        TpcMgr mgr(folder.path());
        auto item = std::make_unique<TpcItem>();
        item->Name = QStringLiteral("bench");
        item->RegName = QStringLiteral("bench");
        item->Type = ItemTypeLumiface;
        item->AutoFullScreen = true;
        item->CustGUIServer = service.Base();
        mgr.Add(std::move(item));
        mgr.Save(mgr.DefaultDataPath(), ObjArAuto);
    }

    const Result quv = Bench("QuvDeskRun", [&] { return Measure(service, runner, {}); });
    const Result bare =
        Bench("bare Qt WebEngine", [&] { return Measure(service, QStringLiteral(BARE_WEBVIEW_PATH), {url}); });
    Result chromium;
    const QString chromiumPath = QStandardPaths::findExecutable(QStringLiteral("chromium"));
    if (!chromiumPath.isEmpty()) {
        chromium = Bench("chromium --kiosk", [&] {
            QTemporaryDir profile;
            return Measure(service, chromiumPath,
                           {"--kiosk", "--no-sandbox", "--disable-gpu", "--no-first-run",
                            "--disable-background-networking", "--disable-component-update", "--disable-sync",
                            "--user-data-dir=" + profile.path(), url});
        });
    }
    if (!quv.ok || !bare.ok)
        return 1;
    std::printf("\nQuvDeskRun / bare Qt WebEngine: time %.2fx (goal <= 1.15), memory %.2fx (goal <= 1.10)\n",
                quv.seconds / bare.seconds, quv.pssMiB / bare.pssMiB);
    if (chromium.ok)
        std::printf("QuvDeskRun / chromium kiosk:   time %.2fx, memory %.2fx\n", quv.seconds / chromium.seconds,
                    quv.pssMiB / chromium.pssMiB);
    return 0;
}
