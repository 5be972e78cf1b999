/*
 * Compares, stores and hands over the state of an access item. Comparison and storing both walk
 * the field table through ForEachItemField, where a field's roles decide which comparisons it
 * joins and how it is stored. The session is not among the stored members and goes through
 * m_session, whole at each read or write.
 */
#include "Item.h"

#include "ItemFields.h"
#include "RecordFields.h"

#include <type_traits>

TpcSession TpcItem::Session() const
{
    return m_session.Get();
}

void TpcItem::SetSession(const TpcSession &session)
{
    m_session.Set(session);
}

bool TpcItem::TakeLogin(const TpcItem &loggedIn)
{
    // Checked before anything is copied, so a refusal leaves the session and GroupInfo as they
    // were.
    if (!SameLoginFields(*this, loggedIn))
        return false;
    SetSession(loggedIn.Session());
    GroupInfo = loggedIn.GroupInfo;
    return true;
}

namespace {

// True when a and b hold the same in every stored field that has all of roles.
bool SameFields(const TpcItem &a, const TpcItem &b, unsigned roles)
{
    bool same = true;
    ForEachItemField([&](const auto &field) {
        // A field with more roles than asked for still counts; one that lacks any of them is
        // skipped.
        if ((field.Roles & roles) == roles)
            same = same && a.*field.Item == b.*field.Item;
    });
    return same;
}

} // namespace

bool SameLoginFields(const TpcItem &a, const TpcItem &b)
{
    return SameFields(a, b, FieldLogin);
}

bool SameStoredFields(const TpcItem &a, const TpcItem &b)
{
    return SameFields(a, b, FieldStored);
}

void TpcItem::LoadStore(CKxObjAr &ar)
{
    ForEachItemField([&](const auto &field) {
        auto &value = this->*field.Item;
        // The lambda is compiled for each field type, so the password call must exist for texts
        // only.
        if constexpr (std::is_same_v<std::remove_cvref_t<decltype(value)>, QString>) {
            if (field.Has(FieldScrambled)) {
                LoadStorePassword(ar, field.Key, value);
                // Leaves only the lambda; the walk goes on with the next field.
                return;
            }
        }
        LoadStoreField(ar, field.Key, value);
    });
}

QString TypeText(const TpcItem &item)
{
    switch (item.Type) {
    case ItemTypeDevice:
        return QStringLiteral("设备");
    case ItemTypeGroup:
        return QStringLiteral("设备组");
    case ItemTypeLumiface:
        return QStringLiteral("Lumiface");
    default:
        return QStringLiteral("#ERROR");
    }
}

bool IsDeviceName(const QString &name)
{
    // The empty check must come first, as name[0] needs a character.
    return !name.isEmpty() && name[0] >= QLatin1Char('0') && name[0] <= QLatin1Char('9');
}
