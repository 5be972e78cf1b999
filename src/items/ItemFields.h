#pragma once

#include "Item.h"
#include "ItemEntry.h"

// What a field takes part in besides being stored.
enum TItemFieldRole : unsigned {
    FieldStored = 0,
    FieldScrambled = 1, // a password: the archive holds it only in its scrambled form
    FieldLogin = 2,     // a session made with one value is not valid for another
};

// One field that the data file keeps of an item.
template <class T> struct TItemField {
    QString Key;                    // its name in the archive
    T TpcItem::*Item;               // where the item holds it
    T TItemEntry::*Entry = nullptr; // where an entry holds it; null when no one enters it
    unsigned Roles = FieldStored;   // TItemFieldRole flags

    bool Has(TItemFieldRole role) const { return (Roles & role) != 0; }
};

// Calls visit with each field that the data file keeps of an item, in the archive's order. Storing, loading,
// entries and comparisons all go by this list, so a new field is one line here (and its member).
template <class Visit> void ForEachItemField(Visit &&visit)
{
    using Text = TItemField<QString>;
    using Flag = TItemField<bool>;
    using Number = TItemField<qint32>;
    visit(Text{QStringLiteral("Name"), &TpcItem::Name, &TItemEntry::Name});
    visit(Text{QStringLiteral("RegName"), &TpcItem::RegName, &TItemEntry::RegName, FieldLogin});
    visit(Number{QStringLiteral("Type"), &TpcItem::Type, nullptr, FieldLogin});
    visit(Flag{QStringLiteral("AutoKeepLog"), &TpcItem::AutoKeepLog, &TItemEntry::AutoKeepLog});
    visit(Flag{QStringLiteral("AutoFullScreen"), &TpcItem::AutoFullScreen, &TItemEntry::AutoFullScreen});
    visit(Flag{QStringLiteral("SwitchFullScreen"), &TpcItem::SwitchFullScreen, &TItemEntry::SwitchFullScreen});
    visit(Text{QStringLiteral("CustGUIServer"), &TpcItem::CustGUIServer, &TItemEntry::CustGUIServer, FieldLogin});
    visit(Text{QStringLiteral("CustQuvServer"), &TpcItem::CustQuvServer, &TItemEntry::CustQuvServer, FieldLogin});
    visit(Text{QStringLiteral("CustGroupServer"), &TpcItem::CustGroupServer, &TItemEntry::CustGroupServer, FieldLogin});
    visit(Flag{QStringLiteral("UseZoom"), &TpcItem::UseZoom, &TItemEntry::UseZoom});
    visit(Text{QStringLiteral("AppPass"), &TpcItem::AppPass, nullptr, FieldScrambled});
    visit(Text{QStringLiteral("RegPass"), &TpcItem::RegPass, &TItemEntry::RegPass, FieldScrambled | FieldLogin});
}
