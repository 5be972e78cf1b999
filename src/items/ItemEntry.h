#pragma once

#include "Item.h"

#include <QString>

class TpcMgr;

// What a person (the item editor) or a script (QuvDeskTool) enters for an access item, as typed. Each member is
// the entry of one stored field in ForEachItemField (ItemFields.h), which copies it to and from an item.
struct TItemEntry {
    QString Name; // display name, untrimmed: the clash check compares it as typed
    QString RegName;
    QString RegPass;
    bool AutoKeepLog = false;
    bool AutoFullScreen = false;
    bool SwitchFullScreen = false;
    bool UseZoom = false;
    QString CustGUIServer;
    QString CustQuvServer;
    QString CustGroupServer;

    bool operator==(const TItemEntry &) const = default;
};

// The entry of an item's current fields.
TItemEntry EntryOf(const TpcItem &item);

// Whether a new item may take a display name that another item has: the item editor lets it, a script that
// names items to find them again must not.
enum TNewItemName { NewNameMayRepeat, NewNameUnique };

// Why the entry cannot be stored, as shown to people; empty when it can. item is the item being changed, or null
// for a new one: a changed display name of an existing item must not be another item's, nor a new item's name
// under NewNameUnique.
QString CheckItemEntry(const TpcMgr &mgr, const TpcItem *item, const TItemEntry &entry,
                       TNewItemName newName = NewNameMayRepeat);

// True when storing the entry must prove the credentials by a login: a new item, or a changed name or password.
bool EntryNeedsLogin(const TpcItem *item, const TItemEntry &entry);

// Writes the entry into the item, texts trimmed; the type and session stay.
void ApplyItemEntry(TpcItem &item, const TItemEntry &entry);

// The display name given to an item whose display name is left empty: "设备" and the number for a device, else
// the registered name.
QString DefaultDisplayName(const QString &regName);

// Trims characters whose code is that of the blank or lower from both ends (control characters too, other
// Unicode blanks stay).
QString TrimBlanks(const QString &text);
