// Recovery of QuvDeskRun from each fault, as a ratio to its own cold start in the same run; how soon the status
// page shows once a failure is seen; and the idle CPU cost of the watchdog and the memory guard.
#include "Application.h"
#include "CurlClient.h"
#include "FakeCloudProcess.h"
#include "ItemManager.h"
#include "RunnerStartup.h"
#include "RuntimeSetup.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QThread>
#include <QWebEnginePage>

#include <csignal>
#include <cstdio>
#include <functional>
#include <unistd.h>

namespace {

bool WaitFor(const std::function<bool()> &condition, int timeoutMs = 90000)
{
    QElapsedTimer timer;
    timer.start();
    while (!condition()) {
        if (timer.elapsed() > timeoutMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

int FreePort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

// A program folder with the data file of one Lumiface project and a configuration.
void WriteProgramFolder(const QString &folder, int httpPort, const QByteArray &config)
{
    TpcMgr writer(folder);
    auto item = std::make_unique<TpcItem>();
    item->Name = QStringLiteral("bench");
    item->RegName = QStringLiteral("演示项目");
    item->RegPass = QStringLiteral("密码1");
    item->Type = ItemTypeLumiface;
    item->AutoKeepLog = true;
    item->CustGUIServer = QStringLiteral("http://127.0.0.1:%1").arg(httpPort);
    writer.Add(std::move(item));
    writer.Save(writer.DefaultDataPath(), ObjArAuto);
    QFile file(QDir(folder).filePath(QStringLiteral("QuvDesk_cfg.txt")));
    if (file.open(QIODevice::WriteOnly))
        file.write(config);
}

// One runner in this process: the window, its start-up and the supervisor, watched for status pages.
struct Runner {
    explicit Runner(const QString &folder) : mgr(folder), window(&mgr), startup(mgr, window)
    {
        QObject::connect(&window, &TfrmChrom::ItemPageFailed, [this] { failureSeen.start(); });
        window.show();
    }
    TPageSupervisor *Supervisor() { return startup.Supervisor(); }
    bool Shown()
    {
        return Supervisor() && Supervisor()->Status().State == TSupervisorState::Shown &&
               window.Scaler().GuiInfo().GuiMode >= 0 && window.Browser()->url().path() == QStringLiteral("/Gui");
    }
    // Seconds until the item's page shows again after its next load.
    double Back(const QElapsedTimer &since)
    {
        const quint32 loads = Supervisor() ? Supervisor()->Status().Loads : 0;
        if (!WaitFor([&] { return Shown() && Supervisor()->Status().Loads > loads; }))
            return -1;
        return since.nsecsElapsed() / 1e9;
    }
    // Seconds from the failure being seen to the status page on screen.
    double StatusPageDelay()
    {
        if (!WaitFor(
                [&] {
                    return window.Browser()->url().scheme() == QStringLiteral("data") &&
                           !window.Browser()->page()->isLoading();
                },
                10000))
            return -1;
        return failureSeen.nsecsElapsed() / 1e9;
    }

    TpcMgr mgr;
    TfrmChrom window;
    TRunnerStartup startup;
    QElapsedTimer failureSeen;
};

// CPU seconds (user and system) of a process and its descendants.
double TreeCpuSeconds(qint64 root)
{
    double total = 0;
    std::vector<qint64> tree{root};
    for (size_t i = 0; i < tree.size(); ++i) {
        QFile children(QStringLiteral("/proc/%1/task/%1/children").arg(tree[i]));
        if (children.open(QIODevice::ReadOnly))
            for (const QByteArray &pid : children.readAll().split(' '))
                if (!pid.trimmed().isEmpty())
                    tree.push_back(pid.trimmed().toLongLong());
        QFile stat(QStringLiteral("/proc/%1/stat").arg(tree[i]));
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        const QByteArray text = stat.readAll();
        const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
        total += double(fields.value(11).toLongLong() + fields.value(12).toLongLong()) / sysconf(_SC_CLK_TCK);
    }
    return total;
}

// Idle CPU of two real runners on the same static page for 60 s: watchdog and memory guard on, and both off.
void IdleCost(int httpPort)
{
    QTemporaryDir on;
    QTemporaryDir off;
    WriteProgramFolder(on.path(), httpPort, "WatchdogSeconds=30\n");
    WriteProgramFolder(off.path(), httpPort, "WatchdogSeconds=0\nMemoryLimitMB=0\n");
    // A short memory check interval is not a key: the default once a minute is what is measured.
    QProcess runnerOn;
    QProcess runnerOff;
    for (auto [process, folder] : {std::pair{&runnerOn, &on}, std::pair{&runnerOff, &off}}) {
        const QString program = folder->filePath(QStringLiteral("QuvDeskRun"));
        QFile::copy(QStringLiteral(QUVDESKRUN_PATH), program);
        process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process->start(program, {});
    }
    QThread::sleep(10); // both start and show their page
    const double on0 = TreeCpuSeconds(runnerOn.processId());
    const double off0 = TreeCpuSeconds(runnerOff.processId());
    QThread::sleep(60);
    const double onCpu = TreeCpuSeconds(runnerOn.processId()) - on0;
    const double offCpu = TreeCpuSeconds(runnerOff.processId()) - off0;
    for (QProcess *process : {&runnerOn, &runnerOff}) {
        process->terminate();
        if (!process->waitForFinished(10000))
            process->kill();
    }
    std::printf("idle CPU over 60 s: watchdog and memory guard on %.2f s, off %.2f s: %.2fx (goal <= 1.1)\n", onCpu,
                offCpu, offCpu > 0 ? onCpu / offCpu : 0.0);
}

} // namespace

int main(int argc, char *argv[])
{
    if (!PrepareBrowserRuntime())
        return 1;
    TQuvApplication app(argc, argv);
    const int httpPort = FreePort();
    const QStringList ports{QStringLiteral("--http-port"), QString::number(httpPort), QStringLiteral("--https-port"),
                            QString::number(FreePort())};
    QTemporaryDir folder;
    WriteProgramFolder(folder.path(), httpPort, "WatchdogSeconds=3\n");
    CurlClient admin;
    auto cloud = std::make_unique<FakeCloudProcess>(QStringLiteral(FAKECLOUD_ACCOUNTS), ports);
    if (!cloud->Started()) {
        std::fprintf(stderr, "bench_recovery: the stand-in service did not start\n");
        return 1;
    }

    // The reference: a cold start to the fitted page (a warm-up start first).
    double cold = 0;
    for (int run = 0; run < 2; ++run) {
        QElapsedTimer start;
        start.start();
        Runner runner(folder.path());
        cold = runner.Back(start);
    }
    if (cold <= 0) {
        std::fprintf(stderr, "bench_recovery: the cold start did not show the page\n");
        return 1;
    }
    std::printf("cold start to the fitted page: %.2f s\n", cold);
    const auto report = [&](const char *fault, double seconds, double allowed) {
        std::printf("%-28s %.2f s = %.2fx cold start (goal <= 1.5x%s)\n", fault, seconds, seconds / cold,
                    allowed > 0 ? QStringLiteral(" + back-off step %1 s").arg(allowed).toUtf8().constData() : "");
    };

    // The service is not listening at the start; it comes up 10 s later on the same port.
    cloud.reset();
    Runner runner(folder.path());
    WaitFor([&] { return runner.Supervisor() && runner.Supervisor()->Status().State == TSupervisorState::Waiting; });
    WaitFor([] { return false; }, 10000);
    double step = runner.Supervisor()->Status().NextAttempt.isValid()
                      ? QDateTime::currentDateTime().msecsTo(runner.Supervisor()->Status().NextAttempt) / 1000.0
                      : 0;
    cloud = std::make_unique<FakeCloudProcess>(QStringLiteral(FAKECLOUD_ACCOUNTS), ports);
    QElapsedTimer faultEnd; // from when the service listens again
    faultEnd.start();
    report("service not yet listening", runner.Back(faultEnd), step);

    // The service stops for 20 s and starts again.
    cloud.reset();
    runner.window.ReloadIgnoringCache();
    const double statusDelay = runner.StatusPageDelay();
    WaitFor([] { return false; }, 20000);
    step = QDateTime::currentDateTime().msecsTo(runner.Supervisor()->Status().NextAttempt) / 1000.0;
    cloud = std::make_unique<FakeCloudProcess>(QStringLiteral(FAKECLOUD_ACCOUNTS), ports);
    faultEnd.restart();
    report("service stopped for 20 s", runner.Back(faultEnd), step);
    std::printf("status page on screen %.3f s after the failure was seen (goal <= 1 s)\n", statusDelay);

    faultEnd.restart();
    admin.Get(cloud->HttpBase() + QStringLiteral("/admin/expire-all"));
    runner.window.ReloadIgnoringCache();
    report("expired session", runner.Back(faultEnd), 0);

    faultEnd.restart();
    ::kill(pid_t(runner.window.Browser()->page()->renderProcessPid()), SIGKILL);
    report("killed render process", runner.Back(faultEnd), 0);

    admin.Get(cloud->HttpBase() + QStringLiteral("/admin/hang-pages?count=1"));
    runner.Supervisor()->Reload();
    WaitFor([&] { return runner.Supervisor()->Status().State == TSupervisorState::Shown; });
    faultEnd.restart(); // the hung page is on screen: the watchdog's own 2 x 3 s are part of what is measured
    report("page that stops answering", runner.Back(faultEnd), 0);
    std::printf("address change: see the fault-injection test (it needs a network namespace)\n");

    IdleCost(httpPort);
    return 0;
}
