#pragma once

#include "fleet/FleetPanel.h"
#include "fleet/SealedSecret.h"
#include "items/ItemProvision.h"

#include <QObject>
#include <QPointer>

#include <memory>
#include <optional>

class TPageSupervisor;

// The fleet's configuration commands carried out on the runner's data file and "QuvDesk_cfg.txt", with the checks,
// the lock and the atomic save of QuvDeskTool's verbs: item-add, item-set, item-remove, item-default, pin-set,
// config-set (the keys of SettableConfigKeys) and config-get. After a change the runner's list is read again; a
// change of the shown item or of which item is the default is shown at once through the supervisor, the rest at the
// next start, and the reply's "effect" says which ("now" or "next start"). Passwords come sealed to the panel's key.
class TRemoteConfig : public QObject {
    Q_OBJECT
  public:
    // The name of the panel's seal key file in the data folder.
    static inline const QString SealKeyFileName = QStringLiteral("QuvDesk_seal.key");
    // How long a command waits for another program's change of a file: it runs on the user-interface thread.
    static constexpr int LockWaitMs = 3000;

    explicit TRemoteConfig(TpcMgr &mgr, QObject *parent = nullptr);

    // Reads or makes the seal key beside the data file; without it item commands take no password (why is logged).
    void Start();
    // The public key that passwords are sealed to (base64); empty without one.
    QString SealKey() const;
    // The supervisor that shows the changed item; until there is one, changes wait for the next start.
    void SetSupervisor(TPageSupervisor *supervisor) { m_supervisor = supervisor; }

    void Carry(const TFleetCommand &command, const TReplyDone &done);

  private:
    void GetConfig(const TReplyDone &done) const;
    void SetConfig(const QJsonObject &fields, const TReplyDone &done);
    void SetPin(const QJsonObject &fields, const TReplyDone &done);
    void ChangeItem(const TFleetCommand &command, const TReplyDone &done);
    // Stores the draft (its type settled by a login first when it must be), then shows what the change asks.
    void StoreDraft(const TFleetCommand &command, std::shared_ptr<TpcMgr> file, std::shared_ptr<TItemDraft> draft,
                    const TReplyDone &done);
    // Saves the change to the data file under its lock; the reason when it could not be.
    QString Save(TpcMgr &file, const TListChange &change);
    // After a saved change of the list: reads it again and shows what the change asks for on screen.
    void Apply(const TFleetCommand &command, int shownBefore, QJsonObject result, const TReplyDone &done);
    // The position of the shown item in the list; -1 when none is shown or it is no longer in the list.
    int ShownPosition() const;
    // The data file's list as it is now, in a manager of its own, or why it cannot be read.
    std::shared_ptr<TpcMgr> ReadFile(QString *error) const;
    std::optional<QString> OpenPassword(const QJsonValue &sealed, QString *error) const;

    TpcMgr &m_mgr;
    QPointer<TPageSupervisor> m_supervisor;
    std::optional<TSealKeyPair> m_sealKey;
};

// The keys of "QuvDesk_cfg.txt" that config-set may change: the display, supervision and screen of the panel, never
// the fleet link's, the service's hosts nor anything that runs a program or opens a way out of the kiosk.
const QStringList &SettableConfigKeys();
