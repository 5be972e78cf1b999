// Several programs change one data file at once: every change that was reported done is in the file, and a save
// survives a kill at any step and a power cut right after it.
#include "ToolRun.h"
#include "items/ItemManager.h"
#include "objstore/FileLock.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <thread>

namespace {

class SharedDataFileTest : public ::testing::Test {
  protected:
    ToolRun AddDevice(const QString &name, const QStringList &environment = {})
    {
        return RunTool(QStringLiteral(QUVDESKTOOL_PATH), {"add", data, name, "10086001", "--type", "device"}, "pw\n",
                       environment);
    }

    // The tool with the save shim preloaded; QUV_SHIM_LOG names log.
    ToolRun AddDeviceShimmed(const QString &name, const QString &killAt)
    {
        return AddDevice(name, {QStringLiteral("LD_PRELOAD=" SAVE_SHIM_PATH), QStringLiteral("QUV_SHIM_LOG=") + log,
                                QStringLiteral("QUV_SHIM_KILL_AT=") + killAt,
                                // A sanitized build takes the shim before its runtime.
                                QStringLiteral("ASAN_OPTIONS=verify_asan_link_order=0")});
    }

    QStringList Names() const
    {
        TpcMgr reader(dir.path());
        reader.Load(data);
        QStringList names;
        for (int i = 0; i < reader.Count(); ++i)
            names << reader.Item(i)->Name;
        return names;
    }

    QByteArray Bytes() const
    {
        QFile file(data);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    // Files in the folder besides the data file and its lock.
    QStringList Leftovers() const
    {
        QStringList files = QDir(dir.path()).entryList(QDir::Files | QDir::Hidden | QDir::System);
        files.removeAll(DataFileName);
        files.removeAll(DataFileName + QStringLiteral(".lock"));
        return files;
    }

    QTemporaryDir dir;
    QString data = dir.filePath(DataFileName);
    QString log = dir.filePath(QStringLiteral("shim.log"));
};

TEST_F(SharedDataFileTest, TwoWritersAtOnceLoseNoAdd)
{
    constexpr int PerWriter = 25;
    QStringList added[2];
    QStringList refusals[2];
    const auto writer = [&](int w) {
        for (int i = 0; i < PerWriter; ++i) {
            const QString name = QStringLiteral("W%1-%2").arg(w).arg(i);
            const ToolRun run = AddDevice(name);
            (run.exitCode == 0 ? added[w] : refusals[w]) << (run.exitCode == 0 ? name : run.err);
        }
    };
    std::thread first(writer, 0);
    std::thread second(writer, 1);
    first.join();
    second.join();

    const QStringList onDisk = Names();
    for (const QStringList &names : added) {
        for (const QString &name : names)
            EXPECT_TRUE(onDisk.contains(name)) << name.toStdString() << " was reported added but is not in the file";
    }
    EXPECT_EQ(onDisk.size(), added[0].size() + added[1].size());
    // A writer waits for the other's short change: none of them had to give up.
    EXPECT_EQ(onDisk.size(), 2 * PerWriter) << (refusals[0] + refusals[1]).join(u'\n').toStdString();
    EXPECT_EQ(Leftovers(), QStringList());
}

TEST_F(SharedDataFileTest, WriterWaitsWhileTheLockIsHeldAndThenSaves)
{
    ASSERT_EQ(AddDevice(QStringLiteral("A")).exitCode, 0);
    auto held = std::make_unique<TFileLock>(data, 0);
    std::thread release([&held] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        held.reset();
    });
    QElapsedTimer took;
    took.start();
    const ToolRun run = AddDevice(QStringLiteral("B"));
    const qint64 tookMs = took.elapsed();
    release.join();
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_GE(tookMs, 250);
    EXPECT_EQ(Names(), (QStringList{"A", "B"}));
}

// A save killed at each step leaves the file as it was, no copy that others may read, and none after the next
// save; one killed while it writes leaves no copy at all where the file system has unnamed files.
TEST_F(SharedDataFileTest, SaveKilledOnItsWayLeavesTheFileAndNoCopyBehind)
{
    for (const QString &killAt : {QStringLiteral("fsync"), QStringLiteral("rename")}) {
        SCOPED_TRACE(killAt.toStdString());
        ASSERT_EQ(AddDevice(QStringLiteral("A") + killAt).exitCode, 0);
        const QByteArray before = Bytes();
        const ToolRun killed = AddDeviceShimmed(QStringLiteral("B"), killAt);
        EXPECT_EQ(killed.exitCode, -1) << "the shim did not kill the save: " << killed.err.toStdString();
        EXPECT_EQ(Bytes(), before);
        QFile::remove(log);
        for (const QString &name : Leftovers()) {
            struct stat status {};
            ASSERT_EQ(::stat(QFile::encodeName(dir.filePath(name)).constData(), &status), 0);
            EXPECT_EQ(status.st_mode & S_IRWXO, 0u) << name.toStdString() << " is readable by others";
        }
        const int unnamed = ::open(QFile::encodeName(dir.path()).constData(), O_TMPFILE | O_WRONLY, 0600);
        if (unnamed >= 0 && killAt == QLatin1String("fsync")) {
            EXPECT_EQ(Leftovers(), QStringList());
        }
        if (unnamed >= 0)
            ::close(unnamed);

        ASSERT_EQ(AddDevice(QStringLiteral("C") + killAt).exitCode, 0);
        EXPECT_EQ(Leftovers(), QStringList());
        EXPECT_FALSE(Names().contains(QStringLiteral("B")));
    }
}

TEST_F(SharedDataFileTest, FolderIsSyncedAfterTheRename)
{
    const ToolRun run = AddDeviceShimmed(QStringLiteral("A"), QString());
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    QFile file(log);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << "the shim recorded nothing";
    const QStringList calls = QString::fromUtf8(file.readAll()).split(u'\n', Qt::SkipEmptyParts);
    const QString folder = QFileInfo(dir.path()).canonicalFilePath();
    qsizetype renamed = -1;
    for (qsizetype i = 0; i < calls.size(); ++i) {
        if (calls[i].startsWith(QStringLiteral("rename ")) && calls[i].endsWith(u' ' + data))
            renamed = i;
    }
    ASSERT_GE(renamed, 0) << calls.join(u'\n').toStdString();
    EXPECT_TRUE(calls.mid(renamed + 1).contains(QStringLiteral("fsync-dir ") + folder))
        << calls.join(u'\n').toStdString();
}

} // namespace
