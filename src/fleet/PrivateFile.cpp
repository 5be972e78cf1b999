/*
 * Reads a secret file whole, testing existence, permissions, opening and size in that order and
 * stopping at the first that fails. The error pointer is written on failure only, and must not be
 * null.
 */
#include "PrivateFile.h"

#include <QFile>

std::optional<QByteArray> ReadPrivateFile(const QString &path, const QString &what, qint64 maxBytes, QString *error)
{
    const auto fail = [error](const QString &why) {
        *error = why;
        return std::nullopt;
    };
    QFile file(path);
    if (!file.exists())
        return fail(QStringLiteral("%1 %2 does not exist").arg(what, path));
    const QFileDevice::Permissions others =
        QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ReadOther | QFileDevice::WriteOther;
    if (file.permissions() & others)
        return fail(QStringLiteral("%1 %2 may be read by others; allow its owner only (chmod 600)").arg(what, path));
    if (!file.open(QIODevice::ReadOnly))
        return fail(QStringLiteral("cannot read %1 %2: %3").arg(what, path, file.errorString()));
    // One byte more than allowed is asked for, to tell a full file from a longer one: with a limit
    // of 1024, 1024 bytes pass and 1025 are refused.
    QByteArray bytes = file.read(maxBytes + 1);
    if (bytes.size() > maxBytes)
        return fail(QStringLiteral("%1 %2 is too large").arg(what, path));
    return bytes;
}
