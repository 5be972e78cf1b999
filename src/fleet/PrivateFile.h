#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

// The bytes of a file that holds a secret (what names it in messages, e.g. "the password file"): refused, with error,
// when it is missing, unreadable, larger than maxBytes, or readable or writable by group or others.
std::optional<QByteArray> ReadPrivateFile(const QString &path, const QString &what, qint64 maxBytes, QString *error);
