// Damaged, deep and oversized files end in a reason and exit code 1, within a memory limit, never in a crash.
#include "items/ItemManager.h"
#include "objstore/ArchiveOpener.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Address space the tool may use: far above a real data file's needs, far below what the faults took.
constexpr qint64 MemoryLimitBytes = 2LL * 1024 * 1024 * 1024;

// Reserves the full size first, so a million short parts are appended without the buffer growing
// again and again.
QByteArray Repeated(const QByteArray &part, int times)
{
    QByteArray bytes;
    bytes.reserve(part.size() * times);
    for (int i = 0; i < times; ++i)
        bytes.append(part);
    return bytes;
}

// The result is well formed, so depth is the only thing to refuse: DeepXml(2) gives two nested a
// elements inside the root. A million levels take 3 + 4 bytes each, about 7 MB.
QByteArray DeepXml(int levels)
{
    return "<XML_OBJ_STORE>" + Repeated("<a>", levels) + Repeated("</a>", levels) + "</XML_OBJ_STORE>";
}

// A binary archive whose nodes form one chain, written through the store interface.
QByteArray DeepBinary(const QString &folder, int levels)
{
    const QString path = folder + QStringLiteral("/chain.bin");
    {
        // No node is left again, so each EnterNode goes one level deeper. The block ends the
        // store's life before the file is read back.
        auto ar = OpenObjArStore(path, ObjArBin);
        for (int i = 0; i < levels; ++i)
            ar->EnterNode(QStringLiteral("n"));
        ar->Close();
    }
    // An unreadable file gives empty bytes, which the test's check on the written size turns into
    // a failure.
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Claims 20 million items in a file large enough for the claim to pass a size check, holding none.
QByteArray CountWithoutItems()
{
    // 100 million filler bytes for 20 million claimed items is 5 bytes per item, so comparing the
    // count with the file size alone does not expose the claim.
    return "<XML_OBJ_STORE><Setting/><Items Count=\"20000000\"/><!--" + QByteArray(100'000'000, 'x') +
           "--></XML_OBJ_STORE>";
}

// Make runs inside the test and gets its temporary folder. The large inputs are therefore built
// one at a time, not when the table is registered.
struct HostileCase {
    const char *Name;
    std::function<QByteArray(const QString &folder)> Make;
    const char *Command;
    const char *Reason; // in the one line on standard error
};

// GoogleTest finds this by argument-dependent lookup and prints it for the parameter; otherwise it
// would dump the struct's raw bytes.
void PrintTo(const HostileCase &c, std::ostream *os)
{
    *os << c.Name << " " << c.Command;
}

class HostileFiles : public ::testing::TestWithParam<HostileCase> {};

TEST_P(HostileFiles, EndWithAReasonWithinTheMemoryLimit)
{
    QTemporaryDir dir;
    const HostileCase &c = GetParam();
    const QString path = dir.filePath(QStringLiteral("QuvDesk.dat"));
    {
        // The block closes the file, and so flushes it, before the tool opens it.
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_TRUE(file.write(c.Make(dir.path())) > 0);
    }
    QProcess tool;
    // prlimit sets the limit and then becomes the tool by exec, so the exit status and code below
    // are the tool's own.
    tool.start(QStringLiteral("prlimit"), {QStringLiteral("--as=%1").arg(MemoryLimitBytes), QStringLiteral("--"),
                                           QStringLiteral(QUVDESKTOOL_PATH), QString::fromLatin1(c.Command), path});
    ASSERT_TRUE(tool.waitForFinished(120000)) << "tool hangs";
    const QString err = QString::fromUtf8(tool.readAllStandardError());
    // A tool ended by a signal, as after a stack overflow, shows up here; its exit code would mean
    // nothing.
    EXPECT_EQ(tool.exitStatus(), QProcess::NormalExit) << err.toStdString();
    EXPECT_EQ(tool.exitCode(), 1) << err.toStdString();
    EXPECT_TRUE(err.contains(QString::fromUtf8(c.Reason))) << err.toStdString();
    EXPECT_EQ(err.count(QLatin1Char('\n')), 1) << err.toStdString();
}

// The same deep files go through both commands with different reasons: dump has to descend and
// meets the depth limit, while list is expected to name Items, a node these files do not have.
INSTANTIATE_TEST_SUITE_P(
    Table, HostileFiles,
    ::testing::Values(
        HostileCase{"DeepXml100k", [](const QString &) { return DeepXml(100'000); }, "dump", "deeper than"},
        HostileCase{"DeepXml1M", [](const QString &) { return DeepXml(1'000'000); }, "dump", "deeper than"},
        HostileCase{"DeepXml1MList", [](const QString &) { return DeepXml(1'000'000); }, "list", "Items"},
        HostileCase{"DeepBinaryChain", [](const QString &folder) { return DeepBinary(folder, 200'000); }, "dump",
                    "deeper than"},
        HostileCase{"DeepBinaryChainList", [](const QString &folder) { return DeepBinary(folder, 200'000); }, "list",
                    "Items"},
        HostileCase{"CountWithoutItems", [](const QString &) { return CountWithoutItems(); }, "list", "does not fit"},
        HostileCase{"GbkDeclared",
                    [](const QString &) {
                        // The rest is plain ASCII with an item count of 0, which leaves the
                        // declared encoding as the only ground for refusal.
                        return QByteArray("<?xml version=\"1.0\" encoding=\"GBK\"?><XML_OBJ_STORE><Setting/>"
                                          "<Items Count=\"0\"/></XML_OBJ_STORE>");
                    },
                    "list", "encoding"}),
    [](const testing::TestParamInfo<HostileCase> &info) { return std::string(info.param.Name); });

TEST(HostileConfig, HugeSparseConfigurationIsReadOnlyUpToItsCap)
{
    QTemporaryDir dir;
    {
        QFile config(dir.filePath(ConfigFileName));
        ASSERT_TRUE(config.open(QIODevice::WriteOnly));
        // Extending by resize writes no data, so the 4 GiB take hardly any disk where sparse files
        // are supported. They are twice the tool's address space, so reading the file whole cannot
        // succeed.
        ASSERT_TRUE(config.resize(4LL * 1024 * 1024 * 1024));
    }
    TpcMgr mgr(dir.path());
    {
        auto item = std::make_unique<TpcItem>();
        item->Name = QStringLiteral("Pump");
        mgr.Add(std::move(item));
        ASSERT_TRUE(mgr.Save(dir.filePath(DataFileName), ObjArXML));
    }
    QProcess tool;
    tool.start(QStringLiteral("prlimit"),
               {QStringLiteral("--as=%1").arg(MemoryLimitBytes), QStringLiteral("--"), QStringLiteral(QUVDESKTOOL_PATH),
                QStringLiteral("list"), dir.filePath(DataFileName)});
    ASSERT_TRUE(tool.waitForFinished(60000)) << "tool hangs";
    // Unlike the damaged data files above, an oversized configuration must not stop the command:
    // the item is still listed.
    EXPECT_EQ(tool.exitCode(), 0) << tool.readAllStandardError().toStdString();
    EXPECT_TRUE(tool.readAllStandardOutput().contains("Pump"));
}

} // namespace
