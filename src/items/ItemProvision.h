#pragma once

#include "ItemEntry.h"
#include "ItemManager.h"
#include "ItemOptions.h"

#include <QJsonObject>

// The changes of the list that scripts and the fleet make without the item editor, with its checks: the same for
// QuvDeskTool's add, set, remove and default and for the fleet's item commands. Each is checked against the list
// as it was read, then made to the list as the data file holds it under its lock (TpcMgr::ChangeFile) and
// checked again there.

// The options written into an entry; a field not given stays.
void ApplyItemOptions(const TItemOptions &options, TItemEntry &entry);

// The entry of a new item as the item editor starts one (F11 and keeping the login on, the rest off), with the
// editor's default display name for an empty one.
TItemEntry NewItemEntry(const QString &name, const QString &regName, const QString &password);

// An item checked and ready to be stored: the item with the entry applied, and whether its type is still to be
// settled by a login (SettleTypeByLogin) before it may be.
struct TItemDraft {
    TpcItem Item;
    TItemEntry Entry;
    bool SettleByLogin = false;
};

// The draft of the entry for existing (null: a new item) with the type asked for (nothing or unknown: settled by a
// login when the credentials are new, else kept); the refusal, as shown to people, when the entry cannot be
// stored. A new item's display name may not be another item's: scripts find items by their names.
std::optional<TItemDraft> DraftItem(const TpcMgr &mgr, const TpcItem *existing, const TItemEntry &entry,
                                    std::optional<qint32> type, QString *refusal);

// Appends the draft to the list as it is then; position hears where it went.
TListChange AddItemChange(const TItemDraft &draft, qint32 *position);
// Writes the draft over the item at index, unless that is no longer the item seen when the draft was made.
TListChange SetItemChange(qint32 index, const TpcItem &seen, const TItemDraft &draft);
// Removes the item at index.
TListChange RemoveItemChange(qint32 index);
// Makes the item at index the default (position 0).
TListChange DefaultItemChange(qint32 index);
// Sets the exit PIN's stored form (empty: none).
TListChange ExitPinChange(const QString &hash);

// "no item at position P (the file holds N)".
QString NoItemAt(const QString &position, qint32 count);

// Every field of the item but its password, as list --json shows it.
QJsonObject ItemJson(const TpcItem &item, qint32 position);
