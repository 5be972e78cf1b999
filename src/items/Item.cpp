#include "Item.h"

#include "RecordFields.h"

TpcItem::TpcItem(const TpcItem &other) : CKxLoadStoreAble(other)
{
    *this = other;
}

TpcItem &TpcItem::operator=(const TpcItem &other)
{
    if (this == &other)
        return *this;
    Name = other.Name;
    RegName = other.RegName;
    RegPass = other.RegPass;
    Type = other.Type;
    AutoKeepLog = other.AutoKeepLog;
    AutoFullScreen = other.AutoFullScreen;
    SwitchFullScreen = other.SwitchFullScreen;
    UseZoom = other.UseZoom;
    AppPass = other.AppPass;
    CustGUIServer = other.CustGUIServer;
    CustQuvServer = other.CustQuvServer;
    CustGroupServer = other.CustGroupServer;
    GroupInfo = other.GroupInfo;
    SetSession(other.Session());
    return *this;
}

TpcSession TpcItem::Session() const
{
    std::lock_guard lock(m_sessionLock);
    return m_session;
}

void TpcItem::SetSession(const TpcSession &session)
{
    std::lock_guard lock(m_sessionLock);
    m_session = session;
}

bool TpcItem::TakeLogin(const TpcItem &loggedIn)
{
    if (!SameLoginFields(*this, loggedIn))
        return false;
    SetSession(loggedIn.Session());
    GroupInfo = loggedIn.GroupInfo;
    return true;
}

bool SameLoginFields(const TpcItem &a, const TpcItem &b)
{
    return a.RegName == b.RegName && a.RegPass == b.RegPass && a.Type == b.Type && a.CustGUIServer == b.CustGUIServer &&
           a.CustQuvServer == b.CustQuvServer && a.CustGroupServer == b.CustGroupServer;
}

void TpcItem::LoadStore(CKxObjAr &ar)
{
    LoadStoreString(ar, QStringLiteral("Name"), Name);
    LoadStoreString(ar, QStringLiteral("RegName"), RegName);
    LoadStoreInt(ar, QStringLiteral("Type"), Type);
    LoadStoreBool(ar, QStringLiteral("AutoKeepLog"), AutoKeepLog);
    LoadStoreBool(ar, QStringLiteral("AutoFullScreen"), AutoFullScreen);
    LoadStoreBool(ar, QStringLiteral("SwitchFullScreen"), SwitchFullScreen);
    LoadStoreString(ar, QStringLiteral("CustGUIServer"), CustGUIServer);
    LoadStoreString(ar, QStringLiteral("CustQuvServer"), CustQuvServer);
    LoadStoreString(ar, QStringLiteral("CustGroupServer"), CustGroupServer);
    LoadStoreBool(ar, QStringLiteral("UseZoom"), UseZoom);
    LoadStorePassword(ar, QStringLiteral("AppPass"), AppPass);
    LoadStorePassword(ar, QStringLiteral("RegPass"), RegPass);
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
    return !name.isEmpty() && name[0] >= QLatin1Char('0') && name[0] <= QLatin1Char('9');
}
