/*
 * Builds and takes apart the JSON envelope of a signed command. A sender calls StampCommand and
 * passes the result to SignedCommandJson; a receiver gets the parts from ReadSignedCommand and the
 * id, time and topic from ReadCommandStamp. The command travels as base64 of its exact bytes, so
 * the signature does not depend on how JSON is written again. Nothing here verifies the signature
 * or compares time and topic; that is left to the callers.
 */
#include "SignedCommand.h"

#include "CommandKeys.h"
#include "FleetProtocol.h"

#include <QJsonDocument>

#include <cmath>

namespace {

const QString SignedKey = QStringLiteral("signed");
const QString KeyKey = QStringLiteral("key");
const QString SignatureKey = QStringLiteral("signature");

// Bytes that are no JSON object give an empty object, so callers see missing keys rather than a
// parse error.
QJsonObject ObjectOf(const QByteArray &json)
{
    return QJsonDocument::fromJson(json).object();
}

} // namespace

qsizetype MaxSignedPayloadBytes()
{
    // Base64 makes 4 characters of every 3 bytes begun: 1000 bytes give 1002 / 3 = 334 groups, or
    // 1336 characters. The 1024 are room for the key's name, the signature and the JSON around
    // them.
    return (MaxCommandBytes + 2) / 3 * 4 + 1024;
}

TReadSigned ReadSignedCommand(const QByteArray &payload)
{
    TReadSigned read;
    // Anything larger is no signed command, and is refused as an unsigned one for its size.
    if (payload.size() > MaxSignedPayloadBytes())
        return read;
    const QJsonObject object = ObjectOf(payload);
    if (!object.contains(SignedKey))
        return read;
    // Set before the parts are tested, so that a faulty envelope is reported with its error and
    // not taken for an unsigned command.
    read.IsSigned = true;
    const auto decode = [&](const QString &key) {
        return QByteArray::fromBase64Encoding(object.value(key).toString().toLatin1(),
                                              QByteArray::AbortOnBase64DecodingErrors);
    };
    const auto command = decode(SignedKey);
    const auto signature = decode(SignatureKey);
    const QString keyId = object.value(KeyKey).toString();
    // The type is tested as well because a number or a missing value reads as an empty string,
    // which decodes without an error.
    if (!object.value(SignedKey).isString() || !command)
        read.Error = QStringLiteral("\"signed\" must be the command in base64");
    else if (!object.value(SignatureKey).isString() || !signature)
        read.Error = QStringLiteral("\"signature\" must be the signature in base64");
    else if (keyId.isEmpty())
        read.Error = QStringLiteral("\"key\" must name the signing key");
    else
        read.Signed = TSignedCommand{command.decoded, keyId, signature.decoded};
    return read;
}

QByteArray StampCommand(QJsonObject command, const QJsonValue &id, qint64 time, const QString &topic)
{
    // An id already in the command is kept, while time and topic are always written anew.
    if (!command.contains(QStringLiteral("id")))
        command.insert(QStringLiteral("id"), id);
    command.insert(QStringLiteral("time"), double(time));
    command.insert(QStringLiteral("to"), topic);
    return QJsonDocument(command).toJson(QJsonDocument::Compact);
}

QByteArray SignedCommandJson(const QByteArray &command, const QString &keyId, const QByteArray &secretKey)
{
    const QJsonObject envelope{
        {SignedKey, QString::fromLatin1(command.toBase64())},
        {KeyKey, keyId},
        {SignatureKey, QString::fromLatin1(SignDetached(command, secretKey).toBase64())},
    };
    return QJsonDocument(envelope).toJson(QJsonDocument::Compact);
}

TCommandStamp ReadCommandStamp(const QByteArray &command)
{
    TCommandStamp stamp;
    const QJsonObject object = ObjectOf(command);
    const QJsonValue id = object.value(QStringLiteral("id"));
    const QJsonValue time = object.value(QStringLiteral("time"));
    const QJsonValue to = object.value(QStringLiteral("to"));
    if (id.isString() || id.isDouble())
        stamp.Id = id;
    // The first fault found is the one reported. A time of 12.5 differs from its floor, 12, and is
    // refused.
    if (stamp.Id.isUndefined() || (id.isString() && id.toString().isEmpty()))
        stamp.Error = QStringLiteral("a signed command needs an \"id\"");
    else if (!time.isDouble() || time.toDouble() != std::floor(time.toDouble()))
        stamp.Error = QStringLiteral("a signed command needs a \"time\" in whole seconds since 1970");
    else if (!to.isString())
        stamp.Error = QStringLiteral("a signed command needs the topic it is meant for in \"to\"");
    // Filled in even when Error is set, a missing time then reading as 0 and a missing topic as
    // empty, so Error has to be looked at first.
    stamp.Time = qint64(time.toDouble());
    stamp.To = to.toString();
    return stamp;
}
