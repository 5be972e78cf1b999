#pragma once

#include <QJsonObject>
#include <QString>

#include <optional>

// What a script or an administrator asks of an item's fields, as QuvDeskTool's add and set options and the fleet's
// item commands carry them: a field not given stays as it is. Needs QtCore only, so that QuvDeskTool's fleet side
// can build the commands without the item library.
struct TItemOptions {
    std::optional<qint32> Type; // the stored type; 0 (unknown): settle it by a login
    std::optional<QString> GUIServer;
    std::optional<QString> QuvServer;
    std::optional<QString> GroupServer;
    std::optional<bool> KeepLogin;
    std::optional<bool> FullScreen;
    std::optional<bool> SwitchFullScreen;
    std::optional<bool> Zoom;
    std::optional<QString> Name; // a new display name (set)

    bool operator==(const TItemOptions &) const = default;
};

// The type's number for "auto" (0), "device", "group" or "lumiface"; nothing for any other text.
std::optional<qint32> ItemTypeByName(const QString &name);
// The name ItemTypeByName reads for a stored type's number; empty for a number that has none.
QString ItemTypeName(qint32 type);

// The options as the fields of a fleet command: "type" by name, "guiServer", "quvServer", "groupServer",
// "keepLogin", "fullScreen", "switchFullScreen", "zoom" and "name" (the names of list --json).
QJsonObject ItemOptionsJson(const TItemOptions &options);
// The options of a command's fields; nothing, with the reason in error, for a field of the wrong type or value.
// Fields it does not know are left to the caller.
std::optional<TItemOptions> ItemOptionsFromJson(const QJsonObject &json, QString *error);
