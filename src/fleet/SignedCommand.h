#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>

#include <optional>

// The signed form of a command on a panel's cmd topic:
//   {"signed":"<base64 of the command's exact bytes>","key":"<key id>","signature":"<base64 Ed25519 signature>"}
// The signature covers the decoded bytes. The command inside is an ordinary command object that also carries "id",
// "time" (seconds since 1970, UTC) and "to" (the command topic it is meant for), so that it can be neither kept for
// later, repeated, nor sent to another panel.

// A signed command as it arrived, not yet verified.
struct TSignedCommand {
    QByteArray Command;
    QString KeyId;
    QByteArray Signature;
};

// What a payload of the cmd topic is: an unsigned command (IsSigned false), or a signed one (Signed), or one in the
// signed form that cannot be read (Error).
struct TReadSigned {
    bool IsSigned = false;
    std::optional<TSignedCommand> Signed;
    QString Error;
};

// A signed command's payload is at most this large: a command of the largest size, in base64, and the envelope.
qsizetype MaxSignedPayloadBytes();

TReadSigned ReadSignedCommand(const QByteArray &payload);

// The command object with its id (kept when it has one), time and target topic, as the compact bytes to sign.
QByteArray StampCommand(QJsonObject command, const QJsonValue &id, qint64 time, const QString &topic);
// The envelope of command's exact bytes, signed with secretKey (whose public key has keyId).
QByteArray SignedCommandJson(const QByteArray &command, const QString &keyId, const QByteArray &secretKey);

// The id, time and target topic a signed command carries; Error when one is missing or of the wrong type.
struct TCommandStamp {
    QJsonValue Id{QJsonValue::Undefined};
    qint64 Time = 0;
    QString To;
    QString Error;
};
TCommandStamp ReadCommandStamp(const QByteArray &command);
