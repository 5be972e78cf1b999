#pragma once

#include <QByteArray>
#include <QJsonDocument>
#include <QJsonValue>
#include <QString>

#include <optional>

// What send publishes, and the id its reply carries.
struct TOutgoingCommand {
    QByteArray Payload;
    QJsonValue Id{QJsonValue::Undefined};
};

// The command as given, with an id when it is an object without one, so that its replies are told from others;
// with a key file, stamped with its time and the command topic it is meant for, and signed.
std::optional<TOutgoingCommand> OutgoingCommand(const QJsonDocument &document, const QByteArray &text,
                                                const QString &topic, const QString &keyFile, QString *error);
