#include "FileLock.h"

#include "ObjArchive.h"
#include "SaveFile.h"

#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

[[noreturn]] void Fail(const QString &path, const QString &reason)
{
    throw ObjStoreError(QStringLiteral("Cannot lock %1: %2").arg(path, reason));
}

QString SystemReason()
{
    return QString::fromLocal8Bit(std::strerror(errno));
}

// The lock file, made when it is not there yet; -1 with errno when it can be neither made nor opened.
int OpenLockFile(const QString &lockPath)
{
    const QByteArray name = QFile::encodeName(lockPath);
    const int flags = O_RDWR | O_CLOEXEC | O_NOFOLLOW;
    int fd = ::open(name.constData(), flags | O_CREAT | O_EXCL, S_IRUSR | S_IWUSR);
    if (fd >= 0) {
        // Exactly the data file's sharing, whatever this account's umask: the group's members lock it too.
        if (::fchmod(fd, NewFileMode(QFileInfo(lockPath).absolutePath())) != 0) {
            const int error = errno;
            ::close(fd);
            errno = error;
            return -1;
        }
        return fd;
    }
    if (errno != EEXIST)
        return -1;
    fd = ::open(name.constData(), flags);
    // flock needs no write access: an account that may only read the lock file takes it all the same.
    if (fd < 0 && errno == EACCES)
        fd = ::open(name.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    return fd;
}

} // namespace

TFileLock::TFileLock(const QString &path, int waitMs)
{
    const QString lockPath = LockPath(path);
    m_fd = OpenLockFile(lockPath);
    if (m_fd < 0)
        Fail(path, QStringLiteral("%1 (%2)").arg(SystemReason(), lockPath));
    using Clock = std::chrono::steady_clock;
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(std::max(waitMs, 0));
    std::chrono::milliseconds pause(2);
    while (::flock(m_fd, LOCK_EX | LOCK_NB) != 0) {
        const int error = errno;
        if (error == EINTR)
            continue;
        if (error != EWOULDBLOCK || Clock::now() >= deadline) {
            ::close(m_fd);
            errno = error;
            if (error == EWOULDBLOCK)
                Fail(path, QStringLiteral("another program is changing it and did not finish within %1 s (%2)")
                               .arg(double(waitMs) / 1000.0)
                               .arg(lockPath));
            Fail(path, QStringLiteral("%1 (%2)").arg(SystemReason(), lockPath));
        }
        std::this_thread::sleep_for(std::min<Clock::duration>(pause, deadline - Clock::now()));
        pause = std::min(pause * 2, std::chrono::milliseconds(50));
    }
}

TFileLock::~TFileLock()
{
    ::close(m_fd); // lets go of the lock
}

QString TFileLock::LockPath(const QString &path)
{
    return path + QStringLiteral(".lock");
}
