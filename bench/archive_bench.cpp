// Loading and saving data files as the item manager does, in both formats. The figures that matter are ratios
// measured in the same run: XML load against a bare pugixml parse of the same file, binary load against XML
// load, 100,000 items against 1,000 (linear growth means about 100), and items stored in shuffled order against
// the same items in order.
#include "objstore/ArchiveOpener.h"

#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <pugixml.hpp>

#include <algorithm>
#include <cstdio>
#include <malloc.h>
#include <map>
#include <numeric>
#include <random>
#include <string>

namespace {

const int itemCounts[] = {10, 1000, 100000};

QTemporaryDir &WorkDir()
{
    static QTemporaryDir dir;
    return dir;
}

QString DataPath(int mode, int items, bool shuffled = false)
{
    return WorkDir().filePath(QStringLiteral("data-%1-%2%3.dat").arg(mode).arg(items).arg(shuffled ? "-s" : ""));
}

// The data file as the item manager writes it: a Setting node, then Items with Count and one node per item;
// shuffled stores the item nodes in an order that defeats reading them one after the other.
void SaveDataFile(const QString &path, int mode, int items, bool shuffled = false)
{
    std::vector<int> order(static_cast<size_t>(items));
    std::iota(order.begin(), order.end(), 0);
    if (shuffled)
        std::shuffle(order.begin(), order.end(), std::mt19937(42));
    auto ar = OpenObjArStore(path, mode);
    ar->EnterNode(QStringLiteral("Setting"));
    ar->WriteString(QStringLiteral("CustAppName"), QStringLiteral("看板"));
    ar->WriteInt(QStringLiteral("UseLastDef"), 1);
    ar->WriteInt(QStringLiteral("UseCustServer"), 0);
    ar->WriteString(QStringLiteral("ManagerPass"), QString());
    ar->LeaveNode();
    ar->EnterNode(QStringLiteral("Items"));
    ar->WriteInt(QStringLiteral("Count"), items);
    for (const int i : order) {
        ar->EnterNode(QStringLiteral("I%1").arg(i));
        ar->WriteString(QStringLiteral("Name"), QStringLiteral("车间设备 %1").arg(i));
        ar->WriteString(QStringLiteral("RegName"), QStringLiteral("%1").arg(100000000 + i));
        ar->WriteInt(QStringLiteral("Type"), 1 + i % 3);
        ar->WriteInt(QStringLiteral("AutoKeepLog"), 1);
        ar->WriteInt(QStringLiteral("AutoFullScreen"), i % 2);
        ar->WriteInt(QStringLiteral("SwitchFullScreen"), 1);
        ar->WriteString(QStringLiteral("CustGUIServer"), QString());
        ar->WriteString(QStringLiteral("CustQuvServer"), QStringLiteral("https://127.0.0.1:8443"));
        ar->WriteString(QStringLiteral("CustGroupServer"), QString());
        ar->WriteInt(QStringLiteral("UseZoom"), 0);
        ar->WriteInt(QStringLiteral("AppPass"), 0);
        ar->WriteString(QStringLiteral("RegPass"), QStringLiteral("5A3C9F0E11B2"));
        ar->LeaveNode();
    }
    ar->LeaveNode();
    ar->Close();
}

// Reads the data file as the item manager loads it; answers a checksum so nothing is optimised away.
qint64 LoadDataFile(const QString &path)
{
    auto ar = OpenObjArLoad(path, ObjArAuto);
    if (!ar)
        return -1;
    qint64 sum = 0;
    ar->EnterNode(QStringLiteral("Setting"));
    sum += ar->ReadString(QStringLiteral("CustAppName"), QString()).size();
    sum += ar->ReadInt(QStringLiteral("UseLastDef"), 0) + ar->ReadInt(QStringLiteral("UseCustServer"), 0);
    sum += ar->ReadString(QStringLiteral("ManagerPass"), QString()).size();
    ar->LeaveNode();
    ar->EnterNode(QStringLiteral("Items"));
    const int count = ar->ReadInt(QStringLiteral("Count"), 0);
    for (int i = 0; i < count; ++i) {
        const QString name = QStringLiteral("I%1").arg(i);
        if (!ar->HasNode(name))
            continue;
        ar->EnterNode(name);
        sum += ar->ReadString(QStringLiteral("Name"), QString()).size();
        sum += ar->ReadString(QStringLiteral("RegName"), QString()).size();
        sum += ar->ReadInt(QStringLiteral("Type"), 0);
        sum += ar->ReadInt(QStringLiteral("AutoKeepLog"), 0);
        sum += ar->ReadInt(QStringLiteral("AutoFullScreen"), 0);
        sum += ar->ReadInt(QStringLiteral("SwitchFullScreen"), 0);
        sum += ar->ReadString(QStringLiteral("CustGUIServer"), QString()).size();
        sum += ar->ReadString(QStringLiteral("CustQuvServer"), QString()).size();
        sum += ar->ReadString(QStringLiteral("CustGroupServer"), QString()).size();
        sum += ar->ReadInt(QStringLiteral("UseZoom"), 0);
        sum += ar->ReadInt(QStringLiteral("AppPass"), 0);
        sum += ar->ReadString(QStringLiteral("RegPass"), QString()).size();
        ar->LeaveNode();
    }
    ar->LeaveNode();
    ar->Close();
    return sum;
}

void PrepareFiles()
{
    for (int items : itemCounts)
        for (int mode : {int(ObjArXML), int(ObjArBin)})
            for (bool shuffled : {false, true})
                SaveDataFile(DataPath(mode, items, shuffled), mode, items, shuffled);
}

void BM_XmlBareParse(benchmark::State &state)
{
    const QByteArray path = DataPath(ObjArXML, int(state.range(0))).toLocal8Bit();
    for (auto _ : state) {
        pugi::xml_document doc;
        benchmark::DoNotOptimize(doc.load_file(path.constData()));
    }
}

// Opening alone: the archive's own cost over the bare parse, before any value is read.
void BM_XmlOpen(benchmark::State &state)
{
    const QString path = DataPath(ObjArXML, int(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(OpenObjArLoad(path, ObjArAuto));
}

void BM_XmlLoad(benchmark::State &state)
{
    const QString path = DataPath(ObjArXML, int(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(LoadDataFile(path));
}

void BM_BinLoad(benchmark::State &state)
{
    const QString path = DataPath(ObjArBin, int(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(LoadDataFile(path));
}

void BM_XmlLoadShuffled(benchmark::State &state)
{
    const QString path = DataPath(ObjArXML, int(state.range(0)), true);
    for (auto _ : state)
        benchmark::DoNotOptimize(LoadDataFile(path));
}

void BM_BinLoadShuffled(benchmark::State &state)
{
    const QString path = DataPath(ObjArBin, int(state.range(0)), true);
    for (auto _ : state)
        benchmark::DoNotOptimize(LoadDataFile(path));
}

void BM_XmlSave(benchmark::State &state)
{
    const QString path = WorkDir().filePath(QStringLiteral("save.xml"));
    for (auto _ : state)
        SaveDataFile(path, ObjArXML, int(state.range(0)));
}

void BM_BinSave(benchmark::State &state)
{
    const QString path = WorkDir().filePath(QStringLiteral("save.bin"));
    for (auto _ : state)
        SaveDataFile(path, ObjArBin, int(state.range(0)));
}

void Sizes(benchmark::internal::Benchmark *b)
{
    for (int items : itemCounts)
        b->Arg(items);
    b->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
}

BENCHMARK(BM_XmlBareParse)->Apply(Sizes);
BENCHMARK(BM_XmlOpen)->Apply(Sizes);
BENCHMARK(BM_XmlLoad)->Apply(Sizes);
BENCHMARK(BM_BinLoad)->Apply(Sizes);
BENCHMARK(BM_XmlLoadShuffled)->Apply(Sizes);
BENCHMARK(BM_BinLoadShuffled)->Apply(Sizes);
BENCHMARK(BM_XmlSave)->Apply(Sizes);
BENCHMARK(BM_BinSave)->Apply(Sizes);

// Keeps the median CPU time per iteration of each benchmark, besides the usual console table. Medians of CPU
// time, because single wall-time runs on a shared machine mostly measure the neighbours.
class RecordingReporter : public benchmark::ConsoleReporter {
  public:
    void ReportRuns(const std::vector<Run> &runs) override
    {
        for (const Run &run : runs)
            if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median" && run.iterations > 0)
                times[run.run_name.function_name + "/" + run.run_name.args] =
                    run.cpu_accumulated_time / double(run.iterations);
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> times;
};

void PrintRatio(const RecordingReporter &r, const char *label, const std::string &a, const std::string &b,
                const char *goal)
{
    const auto ia = r.times.find(a), ib = r.times.find(b);
    if (ia == r.times.end() || ib == r.times.end() || ib->second <= 0)
        return;
    std::printf("%-44s %8.2f   (goal %s)\n", label, ia->second / ib->second, goal);
}

} // namespace

int main(int argc, char **argv)
{
    benchmark::Initialize(&argc, argv);
    // Keep freed memory in the process: otherwise every load of the 100,000-item files maps fresh pages for its
    // multi-megabyte buffers, and on a virtual machine those page faults outweigh the parsing being measured.
    mallopt(M_MMAP_THRESHOLD, 256 * 1024 * 1024);
    mallopt(M_TRIM_THRESHOLD, 1024 * 1024 * 1024);
    PrepareFiles();
    RecordingReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("\nRatios of median CPU times measured in this run:\n");
    for (int items : itemCounts) {
        const std::string n = std::to_string(items);
        PrintRatio(reporter, ("XML load / bare parse, " + n + " items").c_str(), "BM_XmlLoad/" + n,
                   "BM_XmlBareParse/" + n, "< 1.5");
        PrintRatio(reporter, ("XML open only / bare parse, " + n + " items").c_str(), "BM_XmlOpen/" + n,
                   "BM_XmlBareParse/" + n, "< 1.5");
        PrintRatio(reporter, ("XML load / binary load, " + n + " items").c_str(), "BM_XmlLoad/" + n, "BM_BinLoad/" + n,
                   ">= 5");
        PrintRatio(reporter, ("XML load shuffled / in order, " + n + " items").c_str(), "BM_XmlLoadShuffled/" + n,
                   "BM_XmlLoad/" + n, "<= 1.5");
        PrintRatio(reporter, ("binary load shuffled / in order, " + n + " items").c_str(), "BM_BinLoadShuffled/" + n,
                   "BM_BinLoad/" + n, "<= 1.5");
    }
    for (const char *name : {"BM_XmlLoad", "BM_BinLoad", "BM_XmlSave", "BM_BinSave"})
        PrintRatio(reporter, (std::string(name) + " 100,000 / 1,000 items").c_str(), std::string(name) + "/100000",
                   std::string(name) + "/1000", "about 100");
    benchmark::Shutdown();
    return 0;
}
