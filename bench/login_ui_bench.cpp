// A login against a server that answers after 2 s while a timer on the user-interface thread ticks every 16 ms: the
// longest gap between ticks, as a ratio to the tick period (goal: at most 3). The same login made on that thread,
// as it once was, is measured beside it for reference.
#include "ScriptedService.h"
#include "items/ItemManager.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>

namespace {

constexpr int TickMs = 16;
constexpr auto ServerDelay = std::chrono::seconds(2);

// Ticks every TickMs on this thread and keeps the longest gap between two ticks.
class TTickWatch {
  public:
    TTickWatch()
    {
        m_timer.setTimerType(Qt::PreciseTimer);
        QObject::connect(&m_timer, &QTimer::timeout, [this] { m_longest = std::max(m_longest, m_since.restart()); });
        m_since.start();
        m_timer.start(TickMs);
    }
    double GapRatio() const { return double(m_longest) / TickMs; }

  private:
    QTimer m_timer;
    QElapsedTimer m_since;
    qint64 m_longest = 0;
};

TpcItem SlowProject(const ScriptedService &service)
{
    TpcItem item;
    item.Type = ItemTypeLumiface;
    item.RegName = QStringLiteral("hall");
    item.RegPass = QStringLiteral("p");
    item.CustGUIServer = service.Base();
    return item;
}

std::map<std::string, double> gaps;

void LoginOffUiThread(benchmark::State &state, const ScriptedService &service)
{
    static const std::string Name = "LoginOffUiThread";
    TpcMgr mgr{QString()};
    for (auto _ : state) {
        TTickWatch watch;
        QEventLoop loop; // waits as the program's own loop does, asleep between events
        QObject context;
        mgr.Logins.Start(SlowProject(service), &context, [&](bool ok, const TpcItem &) {
            if (!ok)
                state.SkipWithError("login failed");
            loop.quit();
        });
        loop.exec();
        gaps[Name] = std::max(gaps[Name], watch.GapRatio());
    }
}

void LoginOnUiThread(benchmark::State &state, const ScriptedService &service)
{
    static const std::string Name = "LoginOnUiThread";
    TpcMgr mgr{QString()};
    for (auto _ : state) {
        TTickWatch watch;
        TpcItem item = SlowProject(service);
        if (!item.Login(mgr.HttpCache, mgr.ServiceHosts))
            state.SkipWithError("login failed");
        QCoreApplication::processEvents(); // the tick that waited all along
        gaps[Name] = std::max(gaps[Name], watch.GapRatio());
    }
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    ScriptedService service;
    service.Reply("/login", "OK\r\nS3SS10N\r\n", 200, "text/plain", ServerDelay);
    for (const auto &[name, function] :
         {std::pair{"LoginOffUiThread", &LoginOffUiThread}, std::pair{"LoginOnUiThread", &LoginOnUiThread}})
        benchmark::RegisterBenchmark(name, function, std::cref(service))->Iterations(3)->Unit(benchmark::kMillisecond);
    benchmark::RunSpecifiedBenchmarks();
    for (const auto &[name, ratio] : gaps)
        std::printf("%s: longest gap between 16 ms ticks / tick period = %.1f\n", name.c_str(), ratio);
    if (gaps.count("LoginOffUiThread"))
        std::printf("login off the user-interface thread: %.1f (goal <= 3)\n", gaps.at("LoginOffUiThread"));
    return 0;
}
