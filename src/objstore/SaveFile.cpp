#include "SaveFile.h"

#include "ObjArchive.h"

#include <QDir>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QRegularExpression>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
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

// Letters of the six random characters that end a temporary's name, as QSaveFile made them too.
constexpr char TemporaryLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
constexpr int TemporaryNameTries = 100;

QByteArray RandomTemporaryName(const QByteArray &target)
{
    QByteArray name = target + '.';
    for (int i = 0; i < 6; ++i)
        name += TemporaryLetters[QRandomGenerator::global()->bounded(int(sizeof TemporaryLetters - 1))];
    return name;
}

// The copy being written: unnamed (O_TMPFILE) until it is complete where the file system allows, so that a
// save killed half-way leaves nothing behind; a name it got is removed again unless it was renamed.
class TTemporary {
  public:
    TTemporary(const QByteArray &target, const QByteArray &folder) : m_target(target)
    {
        // The unnamed file gets its name through /proc; without /proc it is named from the start.
        if (::access("/proc/self/fd", X_OK) == 0)
            m_fd = ::open(folder.constData(), O_TMPFILE | O_WRONLY | O_CLOEXEC, S_IRUSR | S_IWUSR);
        if (m_fd >= 0)
            return;
        for (int attempt = 0; m_fd < 0 && attempt < TemporaryNameTries; ++attempt) {
            const QByteArray name = RandomTemporaryName(target);
            m_fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, S_IRUSR | S_IWUSR);
            if (m_fd >= 0)
                m_name = name;
            else if (errno != EEXIST)
                break;
        }
    }
    TTemporary(const TTemporary &) = delete;
    TTemporary &operator=(const TTemporary &) = delete;
    ~TTemporary()
    {
        if (m_fd >= 0)
            ::close(m_fd);
        if (!m_name.isEmpty())
            ::unlink(m_name.constData());
    }

    int Handle() const { return m_fd; }

    // Gives the unnamed file its temporary name (a named one has it already); false with errno on failure.
    bool Link()
    {
        if (!m_name.isEmpty())
            return true;
        const QByteArray self = "/proc/self/fd/" + QByteArray::number(m_fd);
        for (int attempt = 0; attempt < TemporaryNameTries; ++attempt) {
            const QByteArray name = RandomTemporaryName(m_target);
            if (::linkat(AT_FDCWD, self.constData(), AT_FDCWD, name.constData(), AT_SYMLINK_FOLLOW) == 0) {
                m_name = name;
                return true;
            }
            if (errno != EEXIST)
                return false;
        }
        return false;
    }

    // Renames the named copy over the target; false with errno on failure.
    bool Replace()
    {
        if (::rename(m_name.constData(), m_target.constData()) != 0)
            return false;
        m_name.clear();
        return true;
    }

  private:
    QByteArray m_target;
    QByteArray m_name; // the temporary's name once it has one
    int m_fd = -1;
};

// Makes a rename in folder durable: the folder's entry, not only the file, must reach the disk.
void SyncFolder(const QString &path, const QByteArray &folder)
{
    const int fd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        Fail(path, QStringLiteral("the folder could not be opened to sync it: ") + SystemReason());
    // A file system that cannot sync a folder (EINVAL) keeps nothing to sync.
    const bool synced = ::fsync(fd) == 0 || errno == EINVAL;
    const int error = errno;
    ::close(fd);
    errno = error;
    if (!synced)
        Fail(path, QStringLiteral("the folder could not be synced: ") + SystemReason());
}

} // namespace

mode_t NewFileMode(const QString &folder)
{
    struct stat status {};
    if (::stat(QFile::encodeName(folder).constData(), &status) == 0 && (status.st_mode & S_ISGID))
        return S_IRUSR | S_IWUSR | S_IRGRP | S_IWGRP;
    return S_IRUSR | S_IWUSR;
}

void SaveFileReplacing(const QString &givenPath, const QByteArray &data)
{
    // A symbolic link stays one: the file it points to is replaced.
    const QFileInfo given(givenPath);
    const QString path = given.isSymLink() && given.exists() ? given.canonicalFilePath() : givenPath;
    const QByteArray target = QFile::encodeName(path);
    const QString folderPath = QFileInfo(path).absolutePath();
    const QByteArray folder = QFile::encodeName(folderPath);
    struct stat old {};
    const bool isNew = ::stat(target.constData(), &old) != 0;
    if (!isNew && !S_ISREG(old.st_mode))
        Fail(path, QStringLiteral("it is no regular file"));
    TTemporary file(target, folder);
    if (file.Handle() < 0)
        Fail(path, SystemReason());
    // Archives hold scrambled passwords: never readable by others. A replaced file keeps its owner and group
    // where this account may give them (an administrator saving the kiosk's file).
    const mode_t mode = isNew ? NewFileMode(folderPath) : old.st_mode & (S_IRWXU | S_IRWXG);
    if (::fchmod(file.Handle(), mode) != 0)
        throw ObjStoreError(QStringLiteral("Cannot restrict %1: %2").arg(path, SystemReason()));
    if (!isNew && ::fchown(file.Handle(), old.st_uid, old.st_gid) != 0) {
        // Only the group, then; where not even that is allowed the file becomes this account's.
        [[maybe_unused]] const int groupKept = ::fchown(file.Handle(), uid_t(-1), old.st_gid);
    }
    // Written straight to the descriptor: a short write is retried, so the failing call names the reason.
    for (qsizetype written = 0; written < data.size();) {
        const ssize_t n = ::write(file.Handle(), data.constData() + written, size_t(data.size() - written));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            Fail(path, SystemReason());
        written += n;
    }
    // The data must be on the disk before the rename makes it the file, or a crash could leave it empty.
    if (::fsync(file.Handle()) != 0)
        Fail(path, SystemReason());
    if (!file.Link() || !file.Replace())
        Fail(path, SystemReason());
    SyncFolder(path, folder);
}

void RemoveStaleTemporaries(const QString &path)
{
    const QFileInfo info(path);
    const QRegularExpression own(
        QStringLiteral("^%1\\.[A-Za-z0-9]{6}$").arg(QRegularExpression::escape(info.fileName())));
    const QDir folder = info.absoluteDir();
    for (const QString &name : folder.entryList(QDir::Files | QDir::Hidden | QDir::System | QDir::NoSymLinks)) {
        if (own.match(name).hasMatch())
            ::unlink(QFile::encodeName(folder.filePath(name)).constData());
    }
}
