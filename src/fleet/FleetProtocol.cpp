/*
 * Turns the fleet link's topics, commands, statuses and replies into text and back, and checks
 * names before they become part of a topic. A command payload goes through ParseFleetCommand,
 * which yields either a checked TFleetCommand or a reason; the outcome later leaves through
 * ReplyJson under the same id. StatusJson and ParseStatusJson are a pair, as are ReplyJson and
 * ParseReplyJson, so a key changed in one must change in the other. The functions keep no state
 * between calls and report bad input through their return value.
 */
#include "FleetProtocol.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QUrl>
#include <QUrlQuery>

#include <cmath>

namespace {

// The page's zoom range; the engine ignores anything outside it.
constexpr double MinZoomPercent = 25;
constexpr double MaxZoomPercent = 500;
// A notice longer than this would not fit a panel's screen.
constexpr qsizetype MaxMessageChars = 2000;

// MQTT reserves '+' and '#' for subscription filters and forbids U+0000 in its strings, so a name
// holding one of them cannot be part of a topic that is published to.
bool HasWildcardOrNul(const QString &text)
{
    return text.contains(QLatin1Char('+')) || text.contains(QLatin1Char('#')) || text.contains(QChar(0));
}

// Read in both directions: CommandKind looks up the kind by text, CommandName the text by kind. A
// kind without a row here is refused as unknown when it arrives.
const std::pair<const char *, TFleetCommand::Kind> CommandNames[] = {
    {"reload", TFleetCommand::Reload},
    {"relogin", TFleetCommand::Relogin},
    {"screenshot", TFleetCommand::Screenshot},
    {"run", TFleetCommand::Run},
    {"message", TFleetCommand::Message},
    {"zoom", TFleetCommand::Zoom},
    {"display", TFleetCommand::Display},
    {"item-add", TFleetCommand::ItemAdd},
    {"item-set", TFleetCommand::ItemSet},
    {"item-remove", TFleetCommand::ItemRemove},
    {"item-default", TFleetCommand::ItemDefault},
    {"config-set", TFleetCommand::ConfigSet},
    {"config-get", TFleetCommand::ConfigGet},
    {"pin-set", TFleetCommand::PinSet},
};

// The comparison is exact, so "Reload" or "reload " is no known command.
std::optional<TFleetCommand::Kind> CommandKind(const QString &name)
{
    for (const auto &[text, kind] : CommandNames) {
        if (name == QLatin1String(text))
            return kind;
    }
    return std::nullopt;
}

// Empty when the text can stand as one level of a topic, else why not, naming it as what.
QString CheckTopicLevel(const QString &what, const QString &text)
{
    if (text.isEmpty())
        return QStringLiteral("the %1 is empty").arg(what);
    // A '/' would split the name into two levels: panel "a/b" would report on "<root>/a/b/status",
    // which SplitPanelTopic takes for no panel topic. A leading '$' marks topics that MQTT brokers
    // keep for themselves.
    if (text.contains(QLatin1Char('/')) || HasWildcardOrNul(text) || text.startsWith(QLatin1Char('$')))
        return QStringLiteral("the %1 may not hold '/', '+', '#' or begin with '$': %2").arg(what, text);
    return QString();
}

} // namespace

QString CommandName(TFleetCommand::Kind kind)
{
    for (const auto &[text, known] : CommandNames) {
        if (known == kind)
            return QString::fromLatin1(text);
    }
    return QString();
}

bool IsConfigCommand(TFleetCommand::Kind kind)
{
    // Rests on the order of the enum: ItemAdd is the first configuration kind and all after it are
    // configuration kinds too. A new ordinary command must be declared before ItemAdd, or it would
    // need the permission for configuration commands and go to Configure.
    return kind >= TFleetCommand::ItemAdd;
}

QString GroupCommandTopic(const QString &root, const QString &group)
{
    return root + QStringLiteral("/group/") + group + QStringLiteral("/cmd");
}

QString AllCommandTopic(const QString &root)
{
    return root + QStringLiteral("/all/cmd");
}

QString CheckPanelId(const QString &panel)
{
    // A panel called "all" would have "<root>/all/cmd" as its own command topic, the very one that
    // AllCommandTopic gives for every panel.
    if (panel == QLatin1String("all") || panel == QLatin1String("group"))
        return QStringLiteral("the panel identifier may not be \"%1\": its topics command many panels").arg(panel);
    return CheckTopicLevel(QStringLiteral("panel identifier"), panel);
}

QString CheckGroupName(const QString &group)
{
    return CheckTopicLevel(QStringLiteral("group name"), group);
}

QStringList ParseGroupList(const QString &list)
{
    // A run of separators counts as one, and blanks around a comma belong to it: "a, b;;a" gives
    // "a" and "b". The names are not checked here; that is left to CheckGroupName.
    static const QRegularExpression separators(QStringLiteral("[,;\\s]+"));
    QStringList groups;
    for (const QString &group : list.split(separators, Qt::SkipEmptyParts)) {
        if (!groups.contains(group))
            groups << group;
    }
    return groups;
}

QString CheckTopicRoot(const QString &root)
{
    // The split yields an empty part for a leading, trailing or doubled '/', so "/plant", "plant/"
    // and "plant//hall" are all refused, while "plant/hall" passes.
    if (root.isEmpty() || root.split(QLatin1Char('/')).contains(QString()))
        return QStringLiteral("the topic root has an empty level: '%1'").arg(root);
    if (HasWildcardOrNul(root) || root.startsWith(QLatin1Char('$')))
        return QStringLiteral("the topic root may not hold '+', '#' or begin with '$': %1").arg(root);
    return QString();
}

std::optional<std::pair<QString, QString>> SplitPanelTopic(const QString &root, const QString &topic)
{
    // The slash belongs to the prefix, so that root "plant" does not match the topic
    // "plant2/p1/status".
    const QString prefix = root + QLatin1Char('/');
    if (!topic.startsWith(prefix))
        return std::nullopt;
    const QStringList levels = topic.mid(prefix.size()).split(QLatin1Char('/'));
    // With root "plant", "plant/p1/status" gives "p1" and "status", while "plant/group/g/cmd" has
    // three levels left and gives nothing. "plant/all/cmd" does pass, as panel "all". The leaf is
    // handed back as it stands, known or not.
    if (levels.size() != 2 || levels[0].isEmpty())
        return std::nullopt;
    return std::make_pair(levels[0], levels[1]);
}

QByteArray StatusJson(const TPanelStatus &status)
{
    // The time goes out in UTC, so that readers in other time zones get the same instant; the ISO
    // format holds whole seconds, so a status read back has lost the milliseconds.
    QJsonObject json{
        {QStringLiteral("state"), status.State},
        {QStringLiteral("error"), status.Error},
        {QStringLiteral("item"),
         QJsonObject{{QStringLiteral("name"), status.ItemName}, {QStringLiteral("type"), status.ItemType}}},
        {QStringLiteral("page"), status.Page},
        {QStringLiteral("zoom"), status.ZoomPercent},
        {QStringLiteral("since"), status.Since.toUTC().toString(Qt::ISODate)},
        {QStringLiteral("loads"), status.Loads},
        {QStringLiteral("relogins"), status.Relogins},
        {QStringLiteral("recoveries"), status.Recoveries},
        {QStringLiteral("pss_mb"), status.PssMb},
        {QStringLiteral("version"), status.Version},
        {QStringLiteral("groups"), QJsonArray::fromStringList(status.Groups)},
        {QStringLiteral("signed_commands"), status.SignedCommands},
        {QStringLiteral("display"), status.Display},
        {QStringLiteral("seal_key"), status.SealKey},
        {QStringLiteral("remote_config"), status.RemoteConfig},
    };
    return QJsonDocument(json).toJson(QJsonDocument::Compact);
}

std::optional<TPanelStatus> ParseStatusJson(const QByteArray &json)
{
    const QJsonDocument document = QJsonDocument::fromJson(json);
    // Text that cannot be parsed gives a null document, which is no object either, so this one
    // check covers both.
    if (!document.isObject())
        return std::nullopt;
    const QJsonObject object = document.object();
    const QJsonObject item = object.value(QStringLiteral("item")).toObject();
    TPanelStatus status;
    status.State = object.value(QStringLiteral("state")).toString();
    status.Error = object.value(QStringLiteral("error")).toString();
    status.ItemName = item.value(QStringLiteral("name")).toString();
    status.ItemType = item.value(QStringLiteral("type")).toString();
    status.Page = object.value(QStringLiteral("page")).toString();
    // Falls back to 100, the struct's own default, when the field is missing or no whole number; a
    // plain toInt() would report a zoom of 0.
    status.ZoomPercent = object.value(QStringLiteral("zoom")).toInt(100);
    status.Since = QDateTime::fromString(object.value(QStringLiteral("since")).toString(), Qt::ISODate);
    status.Loads = object.value(QStringLiteral("loads")).toInt();
    status.Relogins = object.value(QStringLiteral("relogins")).toInt();
    status.Recoveries = object.value(QStringLiteral("recoveries")).toInt();
    status.PssMb = object.value(QStringLiteral("pss_mb")).toInt();
    status.Version = object.value(QStringLiteral("version")).toString();
    for (const QJsonValue &group : object.value(QStringLiteral("groups")).toArray())
        status.Groups << group.toString();
    status.SignedCommands = object.value(QStringLiteral("signed_commands")).toBool();
    status.Display = object.value(QStringLiteral("display")).toString();
    status.SealKey = object.value(QStringLiteral("seal_key")).toString();
    status.RemoteConfig = object.value(QStringLiteral("remote_config")).toBool();
    return status;
}

QString PageWithoutSession(const QString &url, const QString &sessionId)
{
    QUrl parsed(url);
    QUrlQuery query(parsed);
    // The loop runs over a copy of the items, so removing from the query meanwhile is harmless.
    // The key is passed on as it was found, since removal matches case: "sid=x&a=1&SID=y" loses
    // both session items and keeps "a=1".
    for (const auto &[key, value] : query.queryItems(QUrl::FullyDecoded)) {
        if (key.compare(QLatin1String("SID"), Qt::CaseInsensitive) == 0)
            query.removeAllQueryItems(key);
    }
    parsed.setQuery(query);
    QString text = parsed.toString();
    // The identifier may also stand in the path or within another item's value, where the loop
    // above does not look.
    if (!sessionId.isEmpty())
        text.remove(sessionId);
    return text;
}

// Checks run from the outside in: size, JSON, id, command name, then that command's arguments.
// Command is set only at the very end, so a caller can tell success by it alone, and a refusal
// after the id was read still carries that id for the reply.
TParsedCommand ParseFleetCommand(const QByteArray &payload)
{
    TParsedCommand parsed;
    const auto refuse = [&parsed](const QString &why) {
        parsed.Error = why;
        return parsed;
    };
    // Comes before the parser, so that an oversized payload costs no parsing.
    if (payload.size() > MaxCommandBytes)
        return refuse(QStringLiteral("the command is larger than %1 bytes").arg(MaxCommandBytes));
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(payload, &error);
    if (error.error != QJsonParseError::NoError)
        return refuse(QStringLiteral("the command is no JSON: %1").arg(error.errorString()));
    if (!document.isObject())
        return refuse(QStringLiteral("the command is no JSON object"));
    const QJsonObject object = document.object();
    const QJsonValue id = object.value(QStringLiteral("id"));
    // A missing id is allowed and stays undefined, which leaves it out of the reply. An explicit
    // null is not undefined and is refused, as are objects, arrays and booleans.
    if (id.isString() || id.isDouble())
        parsed.Id = id;
    else if (!id.isUndefined())
        return refuse(QStringLiteral("\"id\" must be a text or a number"));
    const QJsonValue name = object.value(QStringLiteral("cmd"));
    if (!name.isString())
        return refuse(QStringLiteral("\"cmd\" is missing or no text"));
    const std::optional<TFleetCommand::Kind> kind = CommandKind(name.toString());
    // The name is cut to 40 characters because the reason is sent back in the reply and written to
    // the log.
    if (!kind)
        return refuse(QStringLiteral("unknown command \"%1\"").arg(name.toString().left(40)));
    TFleetCommand command;
    command.Cmd = *kind;
    command.Id = parsed.Id;
    const bool positioned = *kind == TFleetCommand::Run || *kind == TFleetCommand::ItemSet ||
                            *kind == TFleetCommand::ItemRemove || *kind == TFleetCommand::ItemDefault;
    if (positioned) {
        // A missing or non-numeric position becomes -1 and fails the range check with the rest. 3
        // and 3.0 pass, 2.5 fails against its floor of 2, and the upper bound keeps the conversion
        // to int in range. Whether an item stands there is not checked here.
        const double position = object.value(QStringLiteral("position")).toDouble(-1);
        if (position < 0 || position > 1e6 || position != std::floor(position))
            return refuse(QStringLiteral("\"position\" must be a whole number from 0"));
        command.Position = int(position);
    } else if (*kind == TFleetCommand::Message) {
        const QJsonValue text = object.value(QStringLiteral("text"));
        // Trimming serves this test only; the text itself is passed on with its blanks.
        if (!text.isString() || text.toString().trimmed().isEmpty())
            return refuse(QStringLiteral("\"text\" must be a text that is not empty"));
        if (text.toString().size() > MaxMessageChars)
            return refuse(QStringLiteral("\"text\" is longer than %1 characters").arg(MaxMessageChars));
        command.Text = text.toString();
    } else if (*kind == TFleetCommand::Zoom) {
        const QJsonValue percent = object.value(QStringLiteral("percent"));
        // Both ends of the range are allowed: 25 and 500 pass, 24.9 does not. A number sent as
        // text, such as "100", is refused.
        if (!percent.isDouble() || !(percent.toDouble() >= MinZoomPercent && percent.toDouble() <= MaxZoomPercent))
            return refuse(
                QStringLiteral("\"percent\" must be a number from %1 to %2").arg(MinZoomPercent).arg(MaxZoomPercent));
        command.Percent = percent.toDouble();
    } else if (*kind == TFleetCommand::Display) {
        // A missing or non-text mode becomes an empty string, which the comparison below refuses.
        const QString mode = object.value(QStringLiteral("mode")).toString();
        if (mode != QLatin1String("on") && mode != QLatin1String("off") && mode != QLatin1String("auto"))
            return refuse(QStringLiteral("\"mode\" must be \"on\", \"off\" or \"auto\""));
        command.Mode = mode;
    }
    // The whole object goes along, "id" and "cmd" included. Apart from the position of the item
    // commands, its fields are unchecked at this point.
    if (IsConfigCommand(*kind))
        command.Fields = object;
    parsed.Command = command;
    return parsed;
}

QByteArray ReplyJson(const QJsonValue &id, bool ok, const QString &error, const QJsonObject &result)
{
    // The command's findings go in first and the reply's own fields after them. "id" and "error"
    // are removed because they are inserted only under a condition: a result's own "id" would
    // otherwise pass for the command's when that had none. "ok" needs no removal, as it is always
    // overwritten.
    QJsonObject json = result;
    json.remove(QStringLiteral("id"));
    json.remove(QStringLiteral("error"));
    json.insert(QStringLiteral("ok"), ok);
    if (!id.isUndefined())
        json.insert(QStringLiteral("id"), id);
    if (!ok)
        json.insert(QStringLiteral("error"), error);
    return QJsonDocument(json).toJson(QJsonDocument::Compact);
}

std::optional<TFleetReply> ParseReplyJson(const QByteArray &json)
{
    const QJsonObject object = QJsonDocument::fromJson(json).object();
    // Broken JSON or an array gives an empty object here, whose "ok" is undefined, so it ends as
    // nothing too.
    if (!object.value(QStringLiteral("ok")).isBool())
        return std::nullopt;
    // A reply without an id keeps an undefined one, and a successful reply has an empty error. The
    // result's other fields are not kept.
    return TFleetReply{object.value(QStringLiteral("id")), object.value(QStringLiteral("ok")).toBool(),
                       object.value(QStringLiteral("error")).toString()};
}
