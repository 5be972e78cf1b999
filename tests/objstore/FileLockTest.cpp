// The lock beside a data file: one holder at a time, a bounded wait, and a lock file that every account sharing
// the folder can take.
#include "objstore/FileLock.h"
#include "objstore/ObjArchive.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

namespace {

// Takes the lock beside a data file in a temporary folder and checks what a second holder meets,
// how long it waits and which mode bits the lock file gets. The tests lock the same file name in
// the fixture's folder, and that folder is new for each test. The last test needs root, since it
// gives the lock file away and locks it from child processes running under another account.
constexpr uid_t nobodyId = 65534;

class FileLockTest : public ::testing::Test {
  protected:
    QString DataPath() const { return dir.filePath(QStringLiteral("QuvDesk.dat")); }

    mode_t LockFileMode() const
    {
        struct stat status {};
        EXPECT_EQ(::stat(QFile::encodeName(TFileLock::LockPath(DataPath())).constData(), &status), 0);
        return status.st_mode & 07777;
    }

    QTemporaryDir dir;
};

TEST_F(FileLockTest, SecondHolderWaitsItsTimeThenFailsWithTheReason)
{
    const TFileLock first(DataPath(), 0);
    QElapsedTimer waited;
    waited.start();
    try {
        // Both holders are in one process, so the lock has to tell two objects apart, which a
        // plain fcntl record lock would not do.
        TFileLock second(DataPath(), 120);
        FAIL() << "two holders at once";
    } catch (const ObjStoreError &error) {
        EXPECT_GE(waited.elapsed(), 120);
        EXPECT_TRUE(error.Message().contains(QStringLiteral("another program is changing it")))
            << error.Message().toStdString();
        EXPECT_TRUE(error.Message().contains(DataPath() + QStringLiteral(".lock")));
    }
}

TEST_F(FileLockTest, LockLetGoWhileWaitingIsTaken)
{
    auto first = std::make_unique<TFileLock>(DataPath(), 0);
    std::thread release([&first] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        first.reset();
    });
    // The holder lets go after about 100 ms, well inside the 5000 ms wait, so a throw here means
    // the release went unnoticed.
    EXPECT_NO_THROW(TFileLock(DataPath(), 5000));
    release.join();
    EXPECT_TRUE(QFile::exists(TFileLock::LockPath(DataPath()))); // kept for the next holder
}

TEST_F(FileLockTest, LockFileIsSharedLikeTheDataFileWhateverTheUmask)
{
    struct Case {
        mode_t folder;
        mode_t umask;
        mode_t lockFile;
    };
    const Case cases[] = {
        {02770, 077, 0660}, // the installed folder: every member of the group locks it
        {02770, 022, 0660},
        {0700, 0, 0600},
        {0700, 022, 0600},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << std::oct << c.folder << " umask " << c.umask);
        // Removed first, so that each case creates the file under its own umask instead of finding
        // the mode an earlier case left.
        QFile::remove(TFileLock::LockPath(DataPath()));
        ASSERT_EQ(::chmod(QFile::encodeName(dir.path()).constData(), c.folder), 0);
        const mode_t old = ::umask(c.umask);
        {
            const TFileLock lock(DataPath(), 0);
        }
        ::umask(old);
        EXPECT_EQ(LockFileMode(), c.lockFile);
    }
}

// The kiosk account may only read the lock file; it still takes the lock, and waits for a holder as others do.
TEST_F(FileLockTest, AccountThatMayOnlyReadTheLockFileLocksIt)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "only root can hand the folder to another account";
    const QByteArray folder = QFile::encodeName(dir.path());
    const QByteArray lockFile = QFile::encodeName(TFileLock::LockPath(DataPath()));
    {
        const TFileLock made(DataPath(), 0);
    }
    // QTemporaryDir makes its folder for the owner alone; the other account must be able to enter
    // it to reach the lock file.
    ASSERT_EQ(::chmod(folder.constData(), 0755), 0);
    ASSERT_EQ(::chown(lockFile.constData(), 0, nobodyId), 0);
    ASSERT_EQ(::chmod(lockFile.constData(), 0640), 0);
    const auto lockAsNobody = [&](int waitMs) {
        const pid_t child = ::fork();
        if (child == 0) {
            // The group goes first, because after setuid the child may no longer change it.
            if (::setgid(nobodyId) != 0 || ::setuid(nobodyId) != 0)
                std::_Exit(3);
            try {
                const TFileLock lock(DataPath(), waitMs);
                // _Exit runs no destructors, so the child's copy of the fixture does not delete
                // the folder the parent still uses.
                std::_Exit(0);
            } catch (const ObjStoreError &) {
                std::_Exit(1);
            }
        }
        int status = 0;
        ::waitpid(child, &status, 0);
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    };
    EXPECT_EQ(lockAsNobody(0), 0);
    const TFileLock held(DataPath(), 0);
    EXPECT_EQ(lockAsNobody(50), 1);
}

} // namespace
