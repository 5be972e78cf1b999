// The fleet link's cost: the time to a complete table of 200 panels with QuvDeskTool against mosquitto_sub, as a
// ratio measured in the same run, and the wake-ups a minute that an idle link adds to the runner.
#include "FleetTestSupport.h"
#include "IdleRunners.h"
#include "MosquittoBroker.h"
#include "ScriptedService.h"
#include "TimedRuns.h"
#include "common/ProcessTree.h"
#include "fleet/FleetLink.h"
#include "fleet/MqttClient.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>

#include <algorithm>
#include <cstdio>
#include <map>
#include <memory>
#include <numeric>
#include <vector>

namespace {

constexpr int Panels = 200;
constexpr int Runs = 11;
constexpr int WakeupMinutes = 5; // unless given on the command line
constexpr int SettleSeconds = 30;
// What an idle link may add to the runner's wake-ups a minute: its status's repeat and the broker's acknowledgement.
constexpr double WakeupGoal = 2;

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

const char Page[] = "<html><head><title>bench</title></head><body><h1>看板</h1>"
                    "<script>window.addEventListener('load', function () { fetch('/loaded'); });</script>"
                    "</body></html>";

bool MeasureTable(const MosquittoBroker &broker)
{
    std::printf("Starting %d simulated panels...\n", Panels);
    SimulatedFleet fleet(broker);
    // Ready when every panel's status is on the broker; the links publish it from this thread's event loop.
    TopicWatcher statuses(broker.Url(), {QStringLiteral("quvdesk/+/status")});
    if (!WaitFor([&] { return statuses.Count() >= Panels; }, 60000)) {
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
    const std::vector<double> medians = MedianTimes(
        {{"mosquitto_sub", sub}, {"QuvDeskTool fleet --json", tool}, {"QuvDeskTool start alone", start}}, Runs);
    if (medians.empty())
        return false;
    std::printf("QuvDeskTool fleet / mosquitto_sub, %d panels: %.2fx (goal <= 1.5); its start alone is %.2fx\n\n",
                Panels, medians[1] / medians[0], medians[2] / medians[0]);
    return true;
}

double Mean(const std::vector<qint64> &values)
{
    return values.empty() ? 0
                          : double(std::accumulate(values.begin(), values.end(), qint64(0))) / double(values.size());
}

// An idle runner with its link on against two with it off, on the same static page at the same time, counted in
// wake-ups (voluntary context switches) a minute: the link's own thread exactly, by its name, and the main thread,
// which the link wakes only for a command or the status's 15-minute refresh, against the runners without it. The
// whole process's count is printed beside them: the engine's threads wake far more often, so there the link is lost
// in the difference between two runners alike.
bool MeasureRunnerWakeups(const MosquittoBroker &broker, int minutes)
{
    ScriptedService service;
    service.Reply("/login", "OK\r\nBENCHSESSION\r\n");
    service.Reply("/Gui", Page, 200, "text/html; charset=utf-8");
    service.Reply("/loaded", "");
    const QString server = service.Base();
    TRunnerProcess on(server, QStringLiteral("MqttUrl=%1\nPanelId=bench-runner\n").arg(broker.Url()).toUtf8());
    TRunnerProcess off(server, {});
    TRunnerProcess control(server, {});
    const std::vector<const TRunnerProcess *> runners{&on, &off, &control};
    if (!WaitFor([&] { return service.Count("/loaded") >= 3; }, 90000)) {
        std::printf("the runners did not show their pages\n");
        return false;
    }
    // The engine keeps working for a while after a page's load.
    WaitFor([] { return false; }, SettleSeconds * 1000);
    std::vector<qint64> link;
    std::vector<qint64> mainOn;
    std::vector<qint64> mainOff;
    std::vector<qint64> wholeOn;
    std::vector<qint64> wholeOff;
    for (int minute = 1; minute <= minutes; ++minute) {
        const auto link0 = on.Wakeups(TMqttClient::NetworkThreadName);
        std::vector<std::map<qint64, qint64>> all0;
        for (const TRunnerProcess *runner : runners)
            all0.push_back(runner->Wakeups());
        WaitFor([] { return false; }, 60000);
        link.push_back(GrowthBetween(link0, on.Wakeups(TMqttClient::NetworkThreadName)));
        std::vector<qint64> main;
        std::vector<qint64> whole;
        for (size_t i = 0; i < runners.size(); ++i) {
            const auto all1 = runners[i]->Wakeups();
            const qint64 pid = runners[i]->Pid();
            main.push_back(all1.count(pid) && all0[i].count(pid) ? all1.at(pid) - all0[i].at(pid) : 0);
            whole.push_back(GrowthBetween(all0[i], all1));
        }
        mainOn.push_back(main[0]);
        mainOff.insert(mainOff.end(), {main[1], main[2]});
        wholeOn.push_back(whole[0]);
        wholeOff.insert(wholeOff.end(), {whole[1], whole[2]});
        std::printf("idle minute %d: link thread %lld wake-ups; main thread link on %lld, off %lld and %lld; whole "
                    "process link on %lld, off %lld and %lld\n",
                    minute, link.back(), main[0], main[1], main[2], whole[0], whole[1], whole[2]);
        std::fflush(stdout);
    }
    for (const TRunnerProcess *runner : runners) {
        if (!runner->Running()) {
            std::printf("a runner ended before the end of the measurement (%s)\n", qPrintable(runner->Ending()));
            return false;
        }
    }
    if (link.empty() || on.Wakeups(TMqttClient::NetworkThreadName).empty()) {
        std::printf("the runner with the link has no thread named %s\n", TMqttClient::NetworkThreadName);
        return false;
    }
    const double linkRate = Mean(link);
    const double mainExtra = Mean(mainOn) - Mean(mainOff);
    const double added = linkRate + std::max(0.0, mainExtra);
    std::printf("QuvDeskRun wake-ups a minute added by an idle fleet link, mean of %d minutes: %.1f (goal <= %.0f)%s: "
                "its thread %.1f, the main thread %+.1f against the link off; whole process %.0f on, %.0f off\n",
                minutes, added, WakeupGoal, added <= WakeupGoal ? "" : " NOT MET", linkRate, mainExtra, Mean(wholeOn),
                Mean(wholeOff));
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int minutes = argc > 1 ? std::max(1, QString::fromLocal8Bit(argv[1]).toInt()) : WakeupMinutes;
    MosquittoBroker broker;
    if (!broker.Problem().isEmpty()) {
        std::fprintf(stderr, "bench_fleet: %s\n", qPrintable(broker.Problem()));
        return 1;
    }
    bool ok = MeasureTable(broker);
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        std::fprintf(stderr, "bench_fleet: the runner's wake-ups need an X server: tests/browser/run-x11 %s\n",
                     argv[0]);
    else
        ok = MeasureRunnerWakeups(broker, minutes) && ok;
    return ok ? 0 : 1;
}
