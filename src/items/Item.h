#pragma once

#include "ServiceErrorText.h"
#include "common/LockedValue.h"
#include "objstore/ObjArchive.h"

#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <optional>

class TQuvHttpCache;
struct TServiceHosts;

// Item types as stored under "Type".
enum TpcItemType : qint32 {
    ItemTypeUnknown = 0,
    ItemTypeDevice = 1,
    ItemTypeGroup = 2,
    ItemTypeLumiface = 3,
};

// The outcome of an item's last login; written as a whole, so no reader sees half of it.
struct TpcSession {
    QString SessionID;  // empty = not logged in
    QString PageServer; // base address the page address is built on
    QString ErrorText;  // why the last login failed
    qint32 ErrorCode = 0;
    TpcErrorOrigin ErrorOrigin = TpcErrorOrigin::None; // what ErrorCode is a code of
};

// One access item: a Lumiface project, a device group or a device, with its credentials and display options.
class TpcItem : public CKxLoadStoreAble {
  public:
    TpcItem() = default;
    TpcItem(const TpcItem &other) = default;
    TpcItem &operator=(const TpcItem &other) = default;
    virtual ~TpcItem() = default;

    // Writes the persisted fields when storing, else reads them (missing keys give their defaults).
    void LoadStore(CKxObjAr &ar) override;

    // The persisted fields; ForEachItemField (ItemFields.h) lists them with their keys.
    QString Name;
    QString RegName;
    QString RegPass;
    qint32 Type = ItemTypeUnknown;
    bool AutoKeepLog = false;
    bool AutoFullScreen = false;
    bool SwitchFullScreen = false;
    bool UseZoom = false;
    QString AppPass;
    QString CustGUIServer;
    QString CustQuvServer;
    QString CustGroupServer;

    std::optional<QJsonObject> GroupInfo; // the service's group information; none until a group login fetched it

    // A consistent copy of the session fields.
    TpcSession Session() const;
    // Replaces the session fields as a whole.
    void SetSession(const TpcSession &session);
    // Empties the session fields (GroupInfo stays).
    void ResetSession();
    // Takes the session and group information of a login made on a copy of this item. False, taking nothing, when
    // the fields the login depends on changed meanwhile: a session of the old credentials is not this item's.
    bool TakeLogin(const TpcItem &loggedIn);
    // Logs in by Type at the item's custom servers, else at those of hosts; an unknown type makes no request and
    // answers false.
    bool Login(TQuvHttpCache &http, const TServiceHosts &hosts);
    // The login of one item type; true when the item is now logged in, else ErrorCode and ErrorText say why.
    bool LoginDevice(TQuvHttpCache &http, const TServiceHosts &hosts);
    bool LoginGroup(TQuvHttpCache &http, const TServiceHosts &hosts);
    bool LoginLumiface(TQuvHttpCache &http, const TServiceHosts &hosts);
    // One request of the device group service for the session; none when it failed or the reply is no JSON.
    std::optional<QJsonObject> GroupRequest(TQuvHttpCache &http, const TServiceHosts &hosts, const QString &operation);
    // GroupInfo from the group service's "GetInfo".
    void FetchGroupInfo(TQuvHttpCache &http, const TServiceHosts &hosts);
    // The address of the item's page for its session; empty for an unknown type.
    QString PageURL() const;
    // The servers the item's type talks to (its login and information servers, custom or of hosts) and its page
    // server: where its page may lead.
    QStringList Servers(const TServiceHosts &hosts) const;

    // Shorthands for one field of a consistent copy.
    QString SessionID() const { return Session().SessionID; }
    QString ErrorText() const { return Session().ErrorText; }
    qint32 ErrorCode() const { return Session().ErrorCode; }

  private:
    TLockedValue<TpcSession> m_session; // logins on worker threads replace it while windows read it
};

// Display text of the item's type: "设备", "设备组", "Lumiface", or "#ERROR".
QString TypeText(const TpcItem &item);

// True when a and b log in alike: a session of one is valid for the other.
bool SameLoginFields(const TpcItem &a, const TpcItem &b);

// True when the data file would keep the same of a and b.
bool SameStoredFields(const TpcItem &a, const TpcItem &b);

// True when the registered name names a device: it begins with an ASCII digit.
bool IsDeviceName(const QString &name);
