#include "SaveFile.h"

#include "ObjArchive.h"

#include <QFileInfo>
#include <QSaveFile>

#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace {

[[noreturn]] void Fail(const QString &path, const QString &reason)
{
    throw ObjStoreError(QStringLiteral("Cannot write %1: %2").arg(path, reason));
}

QString SystemReason()
{
    return errno ? QString::fromLocal8Bit(std::strerror(errno)) : QStringLiteral("nothing was written");
}

} // namespace

void SaveFileReplacing(const QString &path, const QByteArray &data)
{
    struct stat old {};
    const bool isNew = ::stat(QFile::encodeName(path).constData(), &old) != 0;
    QSaveFile file(path);
    // Unbuffered, so that no byte waits in a buffer whose failed flush nobody would see.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        Fail(path, file.errorString());
    // Archives hold scrambled passwords: never readable by others. A replaced file keeps its owner and group
    // where this account may give them (an administrator saving the kiosk's file).
    const QFileDevice::Permissions others = QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther;
    const QFileDevice::Permissions mode = isNew ? QFileDevice::ReadOwner | QFileDevice::WriteOwner
                                                : QFileInfo(path).permissions() & ~others;
    if (!file.setPermissions(mode))
        throw ObjStoreError(QStringLiteral("Cannot restrict %1: %2").arg(path, file.errorString()));
    if (!isNew && ::fchown(file.handle(), old.st_uid, old.st_gid) != 0)
        (void)::fchown(file.handle(), uid_t(-1), old.st_gid);
    // Written straight to the descriptor: a short write is retried, so the failing call names the reason.
    for (qsizetype written = 0; written < data.size();) {
        const ssize_t n = ::write(file.handle(), data.constData() + written, size_t(data.size() - written));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            Fail(path, SystemReason());
        written += n;
    }
    // The data must be on the disk before the rename makes it the file, or a crash could leave it empty.
    if (::fsync(file.handle()) != 0)
        Fail(path, SystemReason());
    if (!file.commit())
        Fail(path, file.errorString());
}
