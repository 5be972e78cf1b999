/*
 * Turns item options into the JSON fields of a command and back. Two tables pair each key with a
 * member pointer, and both directions walk them, so a text or flag entered there is written and
 * read alike. The type is handled apart because it travels by name. An option without a value gets
 * no key, and a missing key leaves the option without a value, so "not given" survives the round
 * trip.
 */
#include "ItemOptions.h"

namespace {

// The type numbers as Item.h stores them; this file needs no more of the item library.
const std::pair<const char *, qint32> TypeNames[] = {{"auto", 0}, {"device", 1}, {"group", 2}, {"lumiface", 3}};

struct TTextField {
    const char *Key;
    std::optional<QString> TItemOptions::*Member;
};
const TTextField TextFields[] = {{"guiServer", &TItemOptions::GUIServer},
                                 {"quvServer", &TItemOptions::QuvServer},
                                 {"groupServer", &TItemOptions::GroupServer},
                                 {"name", &TItemOptions::Name}};

// Separate from TTextField because the member's type differs, and with it the check on reading.
struct TFlagField {
    const char *Key;
    std::optional<bool> TItemOptions::*Member;
};
const TFlagField FlagFields[] = {{"keepLogin", &TItemOptions::KeepLogin},
                                 {"fullScreen", &TItemOptions::FullScreen},
                                 {"switchFullScreen", &TItemOptions::SwitchFullScreen},
                                 {"zoom", &TItemOptions::Zoom}};

} // namespace

// The match is exact, so "Device" finds nothing. "auto" gives 0, which is a found type: callers
// must test the optional, not the number.
std::optional<qint32> ItemTypeByName(const QString &name)
{
    for (const auto &[text, type] : TypeNames) {
        if (name == QLatin1String(text))
            return type;
    }
    return std::nullopt;
}

QString ItemTypeName(qint32 type)
{
    for (const auto &[text, known] : TypeNames) {
        if (known == type)
            return QString::fromLatin1(text);
    }
    return QString();
}

QJsonObject ItemOptionsJson(const TItemOptions &options)
{
    QJsonObject json;
    if (options.Type)
        json.insert(QStringLiteral("type"), ItemTypeName(*options.Type));
    for (const TTextField &field : TextFields) {
        if (const std::optional<QString> &value = options.*field.Member)
            json.insert(QLatin1String(field.Key), *value);
    }
    for (const TFlagField &field : FlagFields) {
        // This tests whether a value is present, not whether it is true: a Zoom of false is
        // written as false and so can switch the zoom off.
        if (const std::optional<bool> &value = options.*field.Member)
            json.insert(QLatin1String(field.Key), *value);
    }
    return json;
}

// The first bad field ends the reading. error must not be null and is written only on a refusal.
std::optional<TItemOptions> ItemOptionsFromJson(const QJsonObject &json, QString *error)
{
    TItemOptions options;
    const auto refuse = [error](const QString &why) {
        *error = why;
        return std::nullopt;
    };
    if (const QJsonValue type = json.value(QStringLiteral("type")); !type.isUndefined()) {
        // toString gives an empty text for anything but a string, so a numeric type such as 2 is
        // refused like an unknown name.
        options.Type = ItemTypeByName(type.toString());
        if (!options.Type)
            return refuse(QStringLiteral("\"type\" must be \"auto\", \"device\", \"group\" or \"lumiface\""));
    }
    for (const TTextField &field : TextFields) {
        const QJsonValue value = json.value(QLatin1String(field.Key));
        // Only a missing key is undefined; an explicit JSON null goes on to the check below and is
        // refused.
        if (value.isUndefined())
            continue;
        if (!value.isString())
            return refuse(QStringLiteral("\"%1\" must be a text").arg(QLatin1String(field.Key)));
        options.*field.Member = value.toString();
    }
    for (const TFlagField &field : FlagFields) {
        const QJsonValue value = json.value(QLatin1String(field.Key));
        if (value.isUndefined())
            continue;
        // Nothing is converted: 1 or "true" is refused.
        if (!value.isBool())
            return refuse(QStringLiteral("\"%1\" must be true or false").arg(QLatin1String(field.Key)));
        options.*field.Member = value.toBool();
    }
    return options;
}
