#include "KeyCommand.h"

#include "CommandKeys.h"

#include <QFile>
#include <QFileInfo>
#include <QSysInfo>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

int Fail(QTextStream &err, const QString &reason, int status = 1)
{
    err << "QuvDeskTool: " << reason << Qt::endl;
    return status;
}

// Writes a new file with exactly that mode, whatever the umask (never over one that exists), and
// syncs it; empty, else why not.
QString WriteNewFile(const QString &path, const QByteArray &bytes, mode_t mode)
{
    const QByteArray name = QFile::encodeName(path);
    const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (fd < 0)
        return QStringLiteral("cannot create %1: %2").arg(path, QString::fromLocal8Bit(std::strerror(errno)));
    const bool written = ::fchmod(fd, mode) == 0 &&
                         ::write(fd, bytes.constData(), size_t(bytes.size())) == bytes.size() && ::fsync(fd) == 0;
    const int error = errno;
    ::close(fd);
    if (written)
        return QString();
    ::unlink(name.constData());
    return QStringLiteral("cannot write %1: %2").arg(path, QString::fromLocal8Bit(std::strerror(error)));
}

QString DefaultComment()
{
    const passwd *user = getpwuid(getuid());
    return (user ? QString::fromLocal8Bit(user->pw_name) : QStringLiteral("admin")) + QLatin1Char('@') +
           QSysInfo::machineHostName();
}

} // namespace

int KeygenCommand(const QStringList &args, QTextStream &out, QTextStream &err)
{
    QString comment = DefaultComment();
    QStringList positional;
    for (qsizetype i = 0; i < args.size(); ++i) {
        if (args[i] == QLatin1String("--comment") && i + 1 < args.size())
            comment = args[++i];
        else if (args[i].startsWith(QLatin1String("--")))
            return Fail(err, QStringLiteral("unknown option or missing value: %1").arg(args[i]), 2);
        else
            positional << args[i];
    }
    if (positional.size() != 1)
        return Fail(err, QStringLiteral("keygen takes one file name"), 2);
    const QString secretPath = positional[0];
    const QString publicPath = secretPath + QStringLiteral(".pub");
    for (const QString &path : {secretPath, publicPath}) {
        if (QFileInfo::exists(path))
            return Fail(err, QStringLiteral("%1 exists already; keygen never replaces a key").arg(path));
    }
    const std::optional<TCommandKeyPair> pair = GenerateCommandKey();
    if (!pair)
        return Fail(err, QStringLiteral("the signing library cannot start"));
    if (QString why = WriteNewFile(secretPath, SecretKeyText(pair->Secret), 0600); !why.isEmpty())
        return Fail(err, why);
    const QByteArray line = PublicKeyLine(pair->Public, comment);
    if (QString why = WriteNewFile(publicPath, line, 0644); !why.isEmpty()) {
        QFile::remove(secretPath);
        return Fail(err, why);
    }
    out << "key " << CommandKeyId(pair->Public) << ": secret key in " << secretPath << ", public key in " << publicPath
        << '\n'
        << "add this line to the panels' FleetCommandKey file:\n"
        << QString::fromUtf8(line);
    return 0;
}
