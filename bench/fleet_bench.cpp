// The fleet link's cost: the time to a complete table of 200 panels with QuvDeskTool against mosquitto_sub, and
// the runner's CPU time with its link on against off; both printed as ratios measured in the same run.
#include "FleetLink.h"
#include "FleetTestSupport.h"
#include "ItemManager.h"
#include "MosquittoBroker.h"
#include "ProcessTree.h"
#include "ScriptedService.h"

#include <QCoreApplication>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <map>
#include <memory>
#include <vector>

namespace {

constexpr int Panels = 200;
constexpr int Runs = 11;
constexpr int CpuWindowSeconds = 60;
constexpr int SettleSeconds = 30;

// 200 panels in this process, each with a client of its own publishing online and status as the runner does.
class SimulatedFleet {
  public:
    explicit SimulatedFleet(const MosquittoBroker &broker)
    {
        for (int i = 0; i < Panels; ++i) {
            auto panel = std::make_unique<FakePanel>();
            panel->Now = ShownStatus();
            panel->Now.ItemName = QStringLiteral("看板 %1").arg(i);
            TFleetSettings settings;
            settings.Mqtt.Broker = *ParseBrokerUrl(broker.Url(), nullptr);
            settings.Mqtt.ClientId = QStringLiteral("bench-%1").arg(i);
            settings.PanelId = QStringLiteral("hall-%1").arg(i, 3, 10, QLatin1Char('0'));
            settings.TopicRoot = DefaultTopicRoot;
            auto link = std::make_unique<TFleetLink>(settings, *panel);
            link->SetPssReader([] { return 250; });
            link->Start();
            m_panels.push_back(std::move(panel));
            m_links.push_back(std::move(link));
        }
    }

  private:
    std::vector<std::unique_ptr<FakePanel>> m_panels;
    std::vector<std::unique_ptr<TFleetLink>> m_links;
};

template <typename T> T Median(std::vector<T> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// Runs a program to its end; its wall time in seconds, or a negative number when it failed.
double TimeProgram(const QString &program, const QStringList &args, QByteArray *out = nullptr)
{
    QProcess process;
    QElapsedTimer timer;
    timer.start();
    process.start(program, args);
    if (!process.waitForFinished(30000) || process.exitCode() != 0)
        return -1;
    const double seconds = timer.nsecsElapsed() / 1e9;
    if (out)
        *out = process.readAllStandardOutput();
    return seconds;
}

// A program to time, by name.
struct TimedProgram {
    const char *Name;
    std::function<double()> Run; // wall time in seconds, negative when it failed
};

// Median wall times of the programs after a warm-up run of each, taken in turns so that the machine's load of the
// moment weighs on all alike; empty when a run failed.
std::vector<double> MedianTimes(const std::vector<TimedProgram> &programs)
{
    std::vector<std::vector<double>> times(programs.size());
    for (const TimedProgram &program : programs)
        program.Run();
    for (int i = 0; i < Runs; ++i) {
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
        std::printf("%-28s %.1f ms (median of %d)\n", programs[p].Name, medians.back() * 1000, Runs);
    }
    return medians;
}

// A runner in a folder of its own showing the service's page, with or without the fleet link.
class Runner {
  public:
    Runner(const ScriptedService &service, const QString &config)
    {
        const QString program = m_folder.filePath(QStringLiteral("QuvDeskRun"));
        QFile::copy(QStringLiteral(QUVDESKRUN_PATH), program);
        TpcMgr mgr(m_folder.path());
        auto item = std::make_unique<TpcItem>();
        item->Name = QStringLiteral("bench");
        item->RegName = QStringLiteral("bench");
        item->Type = ItemTypeLumiface;
        item->CustGUIServer = service.Base();
        mgr.Add(std::move(item));
        mgr.Save(mgr.DefaultDataPath(), ObjArAuto);
        QFile file(m_folder.filePath(ConfigFileName));
        if (file.open(QIODevice::WriteOnly))
            file.write(config.toUtf8());
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.setStandardOutputFile(QProcess::nullDevice());
        m_process.start(program, {});
    }

    ~Runner()
    {
        m_process.terminate();
        if (!m_process.waitForFinished(10000))
            m_process.kill();
        m_process.waitForFinished(5000);
    }

    // Per-thread samples: a helper process that ends during the measurement takes nothing off.
    std::map<qint64, qint64> CpuSample() const { return ProcessTreeThreadCpuNs(m_process.processId()); }
    std::map<qint64, qint64> RunsSample() const { return ProcessTreeThreadRuns(m_process.processId()); }
    bool Running() const { return m_process.state() == QProcess::Running; }

  private:
    QTemporaryDir m_folder;
    QProcess m_process;
};

const char Page[] = "<html><head><title>bench</title></head><body><h1>看板</h1>"
                    "<script>window.addEventListener('load', function () { fetch('/loaded'); });</script>"
                    "</body></html>";

bool MeasureTable(const MosquittoBroker &broker)
{
    std::printf("Starting %d simulated panels...\n", Panels);
    SimulatedFleet fleet(broker);
    // Ready when every panel's status is on the broker; the links publish it from this thread's event loop.
    TopicWatcher statuses(broker.Url(), {QStringLiteral("quvdesk/+/status")});
    if (!WaitUntil([&] { return statuses.Count() >= Panels; }, 60000)) {
        std::printf("the simulated panels did not all report\n");
        return false;
    }
    const QString port = QString::number(broker.Port());
    const auto sub = [&] {
        return TimeProgram(QStringLiteral("mosquitto_sub"),
                           {"-h", "127.0.0.1", "-p", port, "-t", "quvdesk/+/online", "-t", "quvdesk/+/status", "-C",
                            QString::number(2 * Panels)});
    };
    const auto tool = [&] {
        QByteArray out;
        const double seconds =
            TimeProgram(QStringLiteral(QUVDESKTOOL_PATH), {QStringLiteral("fleet"), broker.Url(), "--json"}, &out);
        return QJsonDocument::fromJson(out).array().size() == Panels ? seconds : -1;
    };
    // The tool's own start (loading its libraries, a usage error of the fleet command) apart from its work.
    const auto start = [] {
        QProcess process;
        QElapsedTimer timer;
        timer.start();
        process.start(QStringLiteral(QUVDESKTOOL_PATH), {QStringLiteral("fleet")});
        return process.waitForFinished(30000) ? timer.nsecsElapsed() / 1e9 : -1;
    };
    const std::vector<double> medians =
        MedianTimes({{"mosquitto_sub", sub}, {"QuvDeskTool fleet --json", tool}, {"QuvDeskTool start alone", start}});
    if (medians.empty())
        return false;
    std::printf("QuvDeskTool fleet / mosquitto_sub, %d panels: %.2fx (goal <= 1.5); its start alone is %.2fx\n\n",
                Panels, medians[1] / medians[0], medians[2] / medians[0]);
    return true;
}

bool MeasureRunnerCpu(const MosquittoBroker &broker)
{
    ScriptedService service;
    service.Reply("/login", "OK\r\nBENCHSESSION\r\n");
    service.Reply("/Gui", Page, 200, "text/html; charset=utf-8");
    service.Reply("/loaded", "");
    // The runners at once, so that the machine's load of the moment weighs on all alike; a second runner with the
    // link off shows how far two runners that do the same differ.
    Runner off(service, QString());
    Runner on(service, QStringLiteral("MqttUrl=%1\nPanelId=bench-runner\n").arg(broker.Url()));
    Runner control(service, QString());
    if (!WaitUntil([&] { return service.Count("/loaded") >= 3; }, 90000)) {
        std::printf("the runners did not show their pages\n");
        return false;
    }
    // The engine keeps working for a while after a page's load; the runner started second would still be busier
    // than the first after a short wait.
    WaitUntil([] { return false; }, SettleSeconds * 1000);
    const auto offCpu0 = off.CpuSample();
    const auto onCpu0 = on.CpuSample();
    const auto controlCpu0 = control.CpuSample();
    const auto offRuns0 = off.RunsSample();
    const auto onRuns0 = on.RunsSample();
    const auto controlRuns0 = control.RunsSample();
    std::printf("Measuring the runners' CPU time for %d s...\n", CpuWindowSeconds);
    std::fflush(stdout);
    WaitUntil([] { return false; }, CpuWindowSeconds * 1000);
    if (!off.Running() || !on.Running() || !control.Running()) {
        std::printf("a runner ended early\n");
        return false;
    }
    const double offCpu = CpuSecondsBetween(offCpu0, off.CpuSample());
    const double onCpu = CpuSecondsBetween(onCpu0, on.CpuSample());
    const double controlCpu = CpuSecondsBetween(controlCpu0, control.CpuSample());
    // How often the threads ran says what the link adds whatever a wake-up costs on this machine.
    std::printf("runner CPU, link off          %.4f s, %lld thread runs\n"
                "runner CPU, link on           %.4f s, %lld thread runs\n"
                "runner CPU, link off (second) %.4f s, %lld thread runs\n",
                offCpu, GrowthBetween(offRuns0, off.RunsSample()), onCpu, GrowthBetween(onRuns0, on.RunsSample()),
                controlCpu, GrowthBetween(controlRuns0, control.RunsSample()));
    // The link's cost against the mean of the two runners without it; how far those two differ is the noise.
    const double offMean = (offCpu + controlCpu) / 2;
    std::printf("QuvDeskRun CPU link on / off over %d s: %.2fx (goal <= 1.05); the two runners with the link off "
                "differ %.2fx\n",
                CpuWindowSeconds, offMean > 0 ? onCpu / offMean : 0.0,
                std::min(offCpu, controlCpu) > 0 ? std::max(offCpu, controlCpu) / std::min(offCpu, controlCpu) : 0.0);
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    MosquittoBroker broker;
    if (!broker.Problem().isEmpty()) {
        std::fprintf(stderr, "bench_fleet: %s\n", qPrintable(broker.Problem()));
        return 1;
    }
    bool ok = MeasureTable(broker);
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        std::fprintf(stderr, "bench_fleet: the runner's CPU needs an X server: tests/browser/run-x11 %s\n", argv[0]);
    else
        ok = MeasureRunnerCpu(broker) && ok;
    return ok ? 0 : 1;
}
