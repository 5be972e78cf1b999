// A save onto a disk that fills up fails and leaves the old file as it was; one that fits replaces it.
#include "objstore/ObjArchive.h"
#include "objstore/SaveFile.h"

#include <QByteArray>
#include <QFile>
#include <QTemporaryDir>

#include <cstdio>
#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace {

constexpr int NoNamespace = 77;
constexpr qint64 PageBytes = 4096;

QByteArray Content(char fill, qsizetype size)
{
    return QByteArray(size, fill);
}

bool WriteWhole(const char *path, qint64 size)
{
    const int fd = ::open(path, O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd < 0)
        return false;
    const QByteArray chunk(PageBytes, 'f');
    bool ok = true;
    for (qint64 left = size; ok && left > 0; left -= PageBytes)
        ok = ::write(fd, chunk.constData(), size_t(std::min(left, PageBytes))) > 0;
    ::close(fd);
    return ok;
}

// Runs in a child with its own mount namespace: a 64 KiB tmpfs holding the old file and a filler that leaves
// freeBytes, then the save. Exit 0 when the outcome is the expected one.
[[noreturn]] void SaveOnSmallDisk(const QByteArray &folder, qint64 freeBytes, const QByteArray &oldBytes,
                                  const QByteArray &newBytes, bool shouldFit)
{
    if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        ::mount("tmpfs", folder.constData(), "tmpfs", 0, "size=64k") != 0)
        std::_Exit(NoNamespace);
    const QString path = QString::fromLocal8Bit(folder) + QStringLiteral("/QuvDesk.dat");
    try {
        SaveFileReplacing(path, oldBytes);
    } catch (const ObjStoreError &) {
        std::_Exit(10);
    }
    struct statvfs disk {};
    if (::statvfs(folder.constData(), &disk) != 0)
        std::_Exit(11);
    const qint64 available = qint64(disk.f_bavail) * qint64(disk.f_frsize);
    if (!WriteWhole((folder + "/filler").constData(), available - freeBytes))
        std::_Exit(12);
    bool threw = false;
    try {
        SaveFileReplacing(path, newBytes);
    } catch (const ObjStoreError &error) {
        threw = true;
        std::fprintf(stderr, "%s\n", error.Message().toLocal8Bit().constData());
        if (!error.Message().contains(QStringLiteral("space")))
            std::_Exit(13);
    }
    QFile saved(path);
    if (!saved.open(QIODevice::ReadOnly))
        std::_Exit(14);
    const QByteArray now = saved.readAll();
    if (shouldFit)
        std::_Exit(!threw && now == newBytes ? 0 : 15);
    std::_Exit(threw && now == oldBytes ? 0 : 16);
}

struct DiskCase {
    const char *Name;
    qint64 FreePages;
    bool Fits;
};

class FullDiskSave : public ::testing::TestWithParam<DiskCase> {};

TEST_P(FullDiskSave, OldFileSurvivesOrNewOneIsWhole)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "mounting a small disk needs root";
    QTemporaryDir dir;
    const QByteArray folder = QFile::encodeName(dir.path());
    // A file of a few KiB, as real data files are: smaller than any buffer on the way.
    const QByteArray oldBytes = Content('o', 2376);
    const QByteArray newBytes = Content('n', 3 * PageBytes - 100);
    const DiskCase c = GetParam();
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0)
        SaveOnSmallDisk(folder, c.FreePages * PageBytes, oldBytes, newBytes, c.Fits);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == NoNamespace)
        GTEST_SKIP() << "no private mount namespace here";
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

INSTANTIATE_TEST_SUITE_P(FreeSpace, FullDiskSave,
                         ::testing::Values(DiskCase{"Full", 0, false}, DiskCase{"OnePage", 1, false},
                                           DiskCase{"TwoPages", 2, false}, DiskCase{"ThreePages", 3, true},
                                           DiskCase{"EightPages", 8, true}),
                         [](const auto &info) { return std::string(info.param.Name); });

} // namespace
