/*
 * Prepares changes of the item list and packs them as functions to be run on a manager later.
 * DraftItem checks an entry against the list at hand and builds the item from it; AddItemChange
 * and SetItemChange carry that draft and check it again when run, because the list may differ by
 * then. A change answers with an empty text when it was applied and with the reason when it was
 * refused.
 */
#include "ItemProvision.h"

// An option that was not given falls back to the entry's own value. options.Type is not applied
// here, since an entry has no type; DraftItem takes it as a separate argument.
void ApplyItemOptions(const TItemOptions &options, TItemEntry &entry)
{
    entry.CustGUIServer = options.GUIServer.value_or(entry.CustGUIServer);
    entry.CustQuvServer = options.QuvServer.value_or(entry.CustQuvServer);
    entry.CustGroupServer = options.GroupServer.value_or(entry.CustGroupServer);
    entry.AutoKeepLog = options.KeepLogin.value_or(entry.AutoKeepLog);
    entry.AutoFullScreen = options.FullScreen.value_or(entry.AutoFullScreen);
    entry.SwitchFullScreen = options.SwitchFullScreen.value_or(entry.SwitchFullScreen);
    entry.UseZoom = options.Zoom.value_or(entry.UseZoom);
    entry.Name = options.Name.value_or(entry.Name);
}

TItemEntry NewItemEntry(const QString &name, const QString &regName, const QString &password)
{
    TItemEntry entry;
    entry.SwitchFullScreen = true;
    entry.AutoKeepLog = true;
    entry.RegName = regName;
    // Blanks are trimmed only to see whether a name was given; a given name is kept as typed. A
    // name of two spaces counts as none and gets the default made from the registered name.
    entry.Name = TrimBlanks(name).isEmpty() ? DefaultDisplayName(TrimBlanks(regName)) : name;
    entry.RegPass = password;
    return entry;
}

// A null existing means a new item. refusal is written in either case and is empty when a draft
// comes back.
std::optional<TItemDraft> DraftItem(const TpcMgr &mgr, const TpcItem *existing, const TItemEntry &entry,
                                    std::optional<qint32> type, QString *refusal)
{
    *refusal = CheckItemEntry(mgr, existing, entry, NewNameUnique);
    if (!refusal->isEmpty())
        return std::nullopt;
    // Starting from a copy of the existing item keeps what an entry does not carry, such as Type
    // and AppPass.
    TItemDraft draft{existing ? *existing : TpcItem(), entry, false};
    ApplyItemEntry(draft.Item, entry);
    // No type and an explicit unknown type are treated alike: the item keeps the type it has, and
    // EntryNeedsLogin decides whether a login must settle it.
    const qint32 asked = type.value_or(ItemTypeUnknown);
    if (asked != ItemTypeUnknown)
        draft.Item.Type = asked;
    else
        draft.SettleByLogin = EntryNeedsLogin(existing, entry);
    return draft;
}

// The draft is copied into the change, but position is kept as a pointer and must outlive it. It
// is written only when the item was added: with three items in the list before, it becomes 3.
TListChange AddItemChange(const TItemDraft &draft, qint32 *position)
{
    return [draft, position](TpcMgr &current) {
        const QString refusal = CheckItemEntry(current, nullptr, draft.Entry, NewNameUnique);
        if (refusal.isEmpty()) {
            current.Add(std::make_unique<TpcItem>(draft.Item));
            *position = current.Count() - 1;
        }
        return refusal;
    };
}

TListChange SetItemChange(qint32 index, const TpcItem &seen, const TItemDraft &draft)
{
    // seen is copied, because the change may run after the caller's item is gone.
    return [index, seen = TpcItem(seen), draft](TpcMgr &current) {
        TpcItem *now = current.Item(index);
        // The change was made to the item as it was read; another one at its place is not for it.
        if (!now || !SameStoredFields(*now, seen))
            return QStringLiteral("the item at position %1 was changed by another program meanwhile; nothing was "
                                  "changed")
                .arg(index);
        const QString refusal = CheckItemEntry(current, now, draft.Entry);
        // The fields are assigned into the object already in the list, so pointers to that item
        // stay valid.
        if (refusal.isEmpty())
            *now = draft.Item;
        return refusal;
    };
}

TListChange RemoveItemChange(qint32 index)
{
    return [index](TpcMgr &current) {
        // Remove ignores an index outside the list without a word, so the check here is what makes
        // the refusal reach the caller.
        if (!current.Item(index))
            return NoItemAt(QString::number(index), current.Count());
        current.Remove(index);
        return QString();
    };
}

// For index 0 MoveToFront does nothing, and the change still counts as applied.
TListChange DefaultItemChange(qint32 index)
{
    return [index](TpcMgr &current) {
        if (!current.Item(index))
            return NoItemAt(QString::number(index), current.Count());
        current.MoveToFront(index);
        return QString();
    };
}

// The text is stored as given, and this change never refuses.
TListChange ExitPinChange(const QString &hash)
{
    return [hash](TpcMgr &current) {
        current.SysSetting.ExitPin = hash;
        return QString();
    };
}

// Position 7 in a list of three reads "no item at position 7 (the file holds 3)".
QString NoItemAt(const QString &position, qint32 count)
{
    return QStringLiteral("no item at position %1 (the file holds %2)").arg(position).arg(count);
}

// RegPass and AppPass are left out of the output. The type is a number here, with its text beside
// it, whereas ItemOptionsFromJson expects a name under the same key, so this object cannot be read
// back as options.
QJsonObject ItemJson(const TpcItem &item, qint32 position)
{
    return QJsonObject{
        {QStringLiteral("position"), position},
        {QStringLiteral("name"), item.Name},
        {QStringLiteral("regName"), item.RegName},
        {QStringLiteral("type"), item.Type},
        {QStringLiteral("typeText"), TypeText(item)},
        {QStringLiteral("keepLogin"), item.AutoKeepLog},
        {QStringLiteral("fullScreen"), item.AutoFullScreen},
        {QStringLiteral("switchFullScreen"), item.SwitchFullScreen},
        {QStringLiteral("zoom"), item.UseZoom},
        {QStringLiteral("guiServer"), item.CustGUIServer},
        {QStringLiteral("quvServer"), item.CustQuvServer},
        {QStringLiteral("groupServer"), item.CustGroupServer},
    };
}
