/*
 * Makes a key pair, writes it to two new files and prints the key's id with the public line to
 * hand to the panels. KeygenCommand looks at both paths before it generates anything, and
 * WriteNewFile's exclusive creation still refuses a file that appears after that look. The secret
 * file is written first and removed again when the public one cannot be written, since the two
 * only make sense together.
 */
#include "KeyCommand.h"

#include "VerbLine.h"
#include "fleet/CommandKeys.h"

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

int Fail(QTextStream &err, const QString &reason)
{
    err << "QuvDeskTool: " << reason << Qt::endl;
    return 1;
}

// Writes a new file with exactly that mode, whatever the umask (never over one that exists), and
// syncs it; empty, else why not.
QString WriteNewFile(const QString &path, const QByteArray &bytes, mode_t mode)
{
    const QByteArray name = QFile::encodeName(path);
    // O_EXCL makes open fail when the path exists, even as a symbolic link, so the rule of never
    // replacing a key does not rest on the earlier exists check alone.
    const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (fd < 0)
        return QStringLiteral("cannot create %1: %2").arg(path, QString::fromLocal8Bit(std::strerror(errno)));
    // open's mode is cut by the umask (0644 under 077 gives 0600), so fchmod sets it again. A
    // write of fewer bytes than asked counts as a failure, and fsync must succeed before the file
    // is reported as written.
    const bool written = ::fchmod(fd, mode) == 0 &&
                         ::write(fd, bytes.constData(), size_t(bytes.size())) == bytes.size() && ::fsync(fd) == 0;
    // Kept before close and unlink, which may set errno themselves.
    const int error = errno;
    ::close(fd);
    if (written)
        return QString();
    ::unlink(name.constData());
    return QStringLiteral("cannot write %1: %2").arg(path, QString::fromLocal8Bit(std::strerror(error)));
}

QString DefaultComment()
{
    // getpwuid gives null for a user id without an account entry; the comment then starts with
    // "admin".
    const passwd *user = getpwuid(getuid());
    return (user ? QString::fromLocal8Bit(user->pw_name) : QStringLiteral("admin")) + QLatin1Char('@') +
           QSysInfo::machineHostName();
}

} // namespace

int KeygenCommand(const QStringList &args, QTextStream &out, QTextStream &err)
{
    TVerbLine line(QStringLiteral("keygen"),
                   QStringLiteral("Makes an administrator's key pair for signed fleet commands: the secret key in FILE "
                                  "(readable by its owner only), the public key's line in FILE.pub."));
    line.AddArgument(QStringLiteral("FILE"),
                     QStringLiteral("The secret key's file; neither it nor FILE.pub may exist."));
    line.AddOption(QStringLiteral("comment"), QStringLiteral("The public key's comment (default: user@host)."),
                   QStringLiteral("TEXT"));
    // A value means that the run ends here, and is its exit code.
    if (const std::optional<int> done = line.Parse(args, out, err))
        return *done;
    const QString comment = line.OptionalValue(QStringLiteral("comment")).value_or(DefaultComment());
    const QString secretPath = line.Argument(0);
    const QString publicPath = secretPath + QStringLiteral(".pub");
    // Both are checked up front, so a leftover FILE.pub is refused before a secret file has been
    // made.
    for (const QString &path : {secretPath, publicPath}) {
        if (QFileInfo::exists(path))
            return Fail(err, QStringLiteral("%1 exists already; keygen never replaces a key").arg(path));
    }
    const std::optional<TCommandKeyPair> pair = GenerateCommandKey();
    if (!pair)
        return Fail(err, QStringLiteral("the signing library cannot start"));
    if (QString why = WriteNewFile(secretPath, SecretKeyText(pair->Secret), 0600); !why.isEmpty())
        return Fail(err, why);
    const QByteArray publicLine = PublicKeyLine(pair->Public, comment);
    if (QString why = WriteNewFile(publicPath, publicLine, 0644); !why.isEmpty()) {
        // A secret file left behind would make the next run with the same FILE stop at the exists
        // check.
        QFile::remove(secretPath);
        return Fail(err, why);
    }
    out << "key " << CommandKeyId(pair->Public) << ": secret key in " << secretPath << ", public key in " << publicPath
        << '\n'
        << "add this line to the panels' FleetCommandKey file:\n"
        << QString::fromUtf8(publicLine);
    return 0;
}
