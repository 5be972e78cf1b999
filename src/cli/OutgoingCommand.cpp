/*
 * Turns a command document into the bytes to publish and the id by which its replies are
 * recognised, giving it a random id when it has none and signing it when a key file is named.
 */
#include "OutgoingCommand.h"

#include "fleet/CommandKeys.h"
#include "fleet/SignedCommand.h"

#include <QDateTime>
#include <QJsonObject>
#include <QUuid>

std::optional<TOutgoingCommand> OutgoingCommand(const QJsonDocument &document, const QByteArray &text,
                                                const QString &topic, const QString &keyFile, QString *error)
{
    if (!document.isObject()) {
        // Stamping and signing work on an object's fields, so anything else is refused here;
        // unsigned, it goes out as typed and Id stays Undefined.
        if (!keyFile.isEmpty()) {
            *error = QStringLiteral("a command to sign must be a JSON object");
            return std::nullopt;
        }
        return TOutgoingCommand{text}; // the panel says what is wrong with it
    }
    QJsonObject object = document.object();
    const bool hadId = object.contains(QStringLiteral("id"));
    if (!hadId)
        object.insert(QStringLiteral("id"), QUuid::createUuid().toString(QUuid::WithoutBraces));
    const QJsonValue id = object.value(QStringLiteral("id"));
    // A command that came with its own id is sent byte for byte as given; only one that got its id
    // here is written anew.
    if (keyFile.isEmpty())
        return TOutgoingCommand{hadId ? text : QJsonDocument(object).toJson(QJsonDocument::Compact), id};
    const std::optional<QByteArray> secret = ReadSecretKeyFile(keyFile, error);
    if (!secret)
        return std::nullopt;
    const QByteArray stamped = StampCommand(object, id, QDateTime::currentSecsSinceEpoch(), topic);
    return TOutgoingCommand{SignedCommandJson(stamped, CommandKeyId(PublicKeyOf(*secret)), *secret), id};
}
