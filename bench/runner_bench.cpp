// Start-up time and memory of QuvDeskRun against a bare Qt WebEngine window and chromium in kiosk mode, all
// loading the same page from a local service; medians of several runs after a warm-up, printed as ratios.
// What an operator waits for is the page fitted to the screen: an 800x600 project page reports its inner
// width after every resize, and the runner is done when that width is the fitted one. The bare window's
// reference is its load end. The runner's start is broken down by when the service sees each of its requests.
#include "ScriptedService.h"
#include "common/ProcessTree.h"
#include "items/ItemManager.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

namespace {

constexpr int Runs = 5;

// A project page of an 800x600 design. It reports its load end to the service, which is how all three programs
// are timed alike, and its inner width after the load and after every resize, which tells when it is fitted.
const char Page[] =
    "<html><head><title>bench</title><script>window.JPIC = {w: 800, h: 600, scalemode: 0};"
    "function setGuiLeft(screen) {}"
    "function report() { fetch('/size?w=' + window.innerWidth); }"
    "window.addEventListener('resize', report);"
    "window.addEventListener('load', function () { fetch('/loaded'); report(); });</script></head>"
    "<body style='margin:0'><div style='width:800px;height:600px;background:#246'><h1>看板</h1></div></body></html>";

constexpr int ScreenWidth = 1280;
constexpr int ScreenHeight = 800;

// The inner width of the page once the runner has fitted the 800x600 design into the full screen.
double FittedInnerWidth()
{
    const double ratioX = double(ScreenWidth - 1) / ScreenWidth;
    const double scale = std::min(double(ScreenWidth - 1) / 800, double(ScreenHeight - 1) / 600) * ratioX;
    return ScreenWidth / scale;
}

// True once the page has reported an inner width within a few pixels of the fitted one, in a request after the
// first `seen` ones.
bool ReportsFittedWidth(const ScriptedService &service, size_t seen)
{
    const std::vector<std::string> requests = service.Requests();
    for (size_t i = seen; i < requests.size(); ++i) {
        const std::string &request = requests[i];
        const std::string prefix = "GET /size?w=";
        if (request.rfind(prefix, 0) == 0 &&
            std::abs(std::stod(request.substr(prefix.size())) - FittedInnerWidth()) < 4)
            return true;
    }
    return false;
}

// Requests whose first arrival after the start is timed, in the order a start makes them.
const char *const Milestones[] = {"/login", "/Gui", "/loaded"};
constexpr size_t MilestoneCount = std::size(Milestones);

struct Sample {
    double seconds;                           // to the load end, or to the fitted view when asked for
    double loadEnd;                           // to the load end
    std::array<double, MilestoneCount> marks; // to each milestone's first request (-1: none)
    qint64 pssKiB;
};

// Starts a program, waits for the page's load beacon (and the fitted view when fitted is set), measures, then
// stops the program.
std::optional<Sample> Measure(ScriptedService &service, const QString &program, const QStringList &args,
                              bool fitted = false)
{
    std::array<int, MilestoneCount> before{};
    for (size_t i = 0; i < MilestoneCount; ++i)
        before[i] = service.Count(Milestones[i]);
    const size_t seen = service.Requests().size();
    Sample sample{0, -1, {}, 0};
    sample.marks.fill(-1);
    QProcess process;
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.setStandardOutputFile(QProcess::nullDevice());
    QElapsedTimer timer;
    timer.start();
    process.start(program, args);
    if (!process.waitForStarted(10000))
        return std::nullopt;
    for (;;) {
        const double now = timer.nsecsElapsed() / 1e9;
        for (size_t i = 0; i < MilestoneCount; ++i)
            if (sample.marks[i] < 0 && service.Count(Milestones[i]) != before[i])
                sample.marks[i] = now;
        sample.loadEnd = sample.marks[MilestoneCount - 1];
        if (sample.loadEnd >= 0 && (!fitted || ReportsFittedWidth(service, seen))) {
            sample.seconds = now;
            break;
        }
        if (timer.elapsed() > 60000 || process.state() == QProcess::NotRunning)
            return std::nullopt;
        QThread::msleep(2);
    }
    QThread::msleep(1500); // let it settle before memory is read
    sample.pssKiB = ProcessTreePssKiB(process.processId());
    process.terminate();
    if (!process.waitForFinished(10000)) {
        process.kill();
        process.waitForFinished(5000);
    }
    return sample;
}

template <typename T> T Median(std::vector<T> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

struct Result {
    double seconds = 0;
    double loadEnd = 0;
    std::array<double, MilestoneCount> marks{};
    double pssMiB = 0;
    bool ok = false;
};

Result Bench(const char *name, const char *what, const std::function<std::optional<Sample>()> &run)
{
    run(); // warm-up
    std::vector<Sample> samples;
    for (int i = 0; i < Runs; ++i)
        if (const auto sample = run())
            samples.push_back(*sample);
    if (samples.empty()) {
        std::printf("%-22s could not be measured\n", name);
        return {};
    }
    const auto median = [&](const std::function<double(const Sample &)> &field) {
        std::vector<double> values;
        for (const Sample &sample : samples)
            values.push_back(field(sample));
        return Median(values);
    };
    Result result;
    result.ok = true;
    result.seconds = median([](const Sample &s) { return s.seconds; });
    result.loadEnd = median([](const Sample &s) { return s.loadEnd; });
    for (size_t i = 0; i < MilestoneCount; ++i)
        result.marks[i] = median([i](const Sample &s) { return s.marks[i]; });
    result.pssMiB = median([](const Sample &s) { return double(s.pssKiB); }) / 1024.0;
    std::printf("%-22s %s %.3f s, load end %.3f s, PSS %.0f MiB (median of %zu)\n", name, what, result.seconds,
                result.loadEnd, result.pssMiB, samples.size());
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

    // A panel's first start ever fits its page after the load end; later starts find its design kept.
    const Result first = Bench("QuvDeskRun first start", "fitted", [&] {
        QFile::remove(folder.filePath(QStringLiteral("QuvDesk_designs.json")));
        return Measure(service, runner, {}, true);
    });
    const Result quv = Bench("QuvDeskRun", "fitted", [&] { return Measure(service, runner, {}, true); });
    const Result bare = Bench("bare Qt WebEngine", "load end",
                              [&] { return Measure(service, QStringLiteral(BARE_WEBVIEW_PATH), {url}); });
    Result chromium;
    const QString chromiumPath = QStandardPaths::findExecutable(QStringLiteral("chromium"));
    if (!chromiumPath.isEmpty()) {
        chromium = Bench("chromium --kiosk", "load end", [&] {
            QTemporaryDir profile;
            return Measure(service, chromiumPath,
                           {"--kiosk", "--no-sandbox", "--disable-gpu", "--no-first-run",
                            "--disable-background-networking", "--disable-component-update", "--disable-sync",
                            "--user-data-dir=" + profile.path(), url});
        });
    }
    if (!quv.ok || !bare.ok)
        return 1;
    std::printf("\nQuvDeskRun start, medians from process start: login request %.3f s, page request %.3f s, "
                "load end %.3f s, fitted %.3f s\n",
                quv.marks[0], quv.marks[1], quv.marks[2], quv.seconds);
    std::printf("bare Qt WebEngine: page request %.3f s, load end %.3f s\n", bare.marks[1], bare.marks[2]);
    std::printf("\nQuvDeskRun fitted / bare load end: %.2fx (goal <= 1.10); load end / bare load end: %.2fx; "
                "memory %.2fx (goal <= 1.05)\n",
                quv.seconds / bare.seconds, quv.loadEnd / bare.seconds, quv.pssMiB / bare.pssMiB);
    if (first.ok)
        std::printf("QuvDeskRun first start (no design kept yet) fitted / bare load end: %.2fx\n",
                    first.seconds / bare.seconds);
    if (chromium.ok)
        std::printf("QuvDeskRun / chromium kiosk:   time %.2fx, memory %.2fx\n", quv.seconds / chromium.seconds,
                    quv.pssMiB / chromium.pssMiB);
    return 0;
}
