#pragma once

#include "ConfigFlags.h"
#include "Item.h"
#include "ItemView.h"
#include "LoginRunner.h"
#include "ServiceServers.h"
#include "SysSetting.h"
#include "objstore/ArchiveOpener.h"
#include "service/HttpCache.h"

#include <QByteArray>
#include <QString>

#include <functional>
#include <memory>
#include <vector>

// Name of the data file beside the program file.
inline const QString DataFileName = QStringLiteral("QuvDesk.dat");
// How long a program that changes a data file waits for another one to finish its change.
inline constexpr int DataFileLockWaitMs = 10000;

class TpcMgr;

// How a save of the list to the data file ended.
enum class TSaveOutcome {
    Saved,    // the file holds the list
    Collided, // another program changed the file since it was last loaded or saved here: nothing was written
    Failed,   // the lock or the write failed (LastError says why): the file is as it was
};

// A change of the list, applied to what the data file holds now; answers why it is refused, empty when applied.
using TListChange = std::function<QString(TpcMgr &mgr)>;
// Key of "QuvDesk_cfg.txt": seconds a login or group exchange may take in all.
inline const QString LoginTimeLimitKey = QStringLiteral("LoginTimeoutSeconds");

// The item manager: the list of access items (position 0 is the default item), the settings and the
// configuration flags of one program, loaded from and saved to the data file.
class TpcMgr {
  public:
    // programDir is the folder of the program file, where the configuration is looked for; httpOptions
    // change certificates and time-outs of the connection cache (tests).
    explicit TpcMgr(QString programDir, TwhOptions httpOptions = {});
    TpcMgr(const TpcMgr &) = delete;
    TpcMgr &operator=(const TpcMgr &) = delete;
    virtual ~TpcMgr();

    // Number of items in the list.
    qint32 Count() const;
    // The item at index, or null outside the list.
    TpcItem *Item(qint32 index) const;
    // Appends an item; the manager owns it.
    void Add(std::unique_ptr<TpcItem> item);
    // Takes the item out of the list; it stays alive until the manager is destroyed, since a window may show it.
    void Remove(qint32 index);
    // Makes the item at index the default item; the others keep their order.
    void MoveToFront(qint32 index);
    // The first item whose display name matches, ignoring letter case; null when none does.
    TpcItem *FindByName(const QString &name) const;

    // Reads the configuration flags from the text file at path; false when there is none.
    bool LoadCfg(const QString &path);
    // Reads the configuration beside the program, then the data file at path into the list (the items it held
    // before stay alive as removed ones). When the file is there but cannot be read, DamagedCopyPath names where it
    // will be kept before the first save over it.
    bool Load(const QString &path);
    // Writes the settings and all items to path (DataPath when empty) under that file's lock; the old file
    // survives a failure. An unreadable data file is first copied to DamagedCopyPath; the save fails when that
    // copy cannot be made.
    bool Save(const QString &path, ObjArMode mode);
    // The read-modify-write of a program that changes a data file: under the file's lock, loads the file at path
    // as it is now (a missing file is an empty list when mayBeNew), applies change and saves. False with
    // LastError when the lock, the load, the change or the save fails; the file is then as it was.
    bool ChangeFile(const QString &path, bool mayBeNew, const TListChange &change);
    // Saves the list to DataPath under the file's lock, unless another program changed the file since this
    // manager last loaded or saved it: then nothing is written and the answer is Collided.
    TSaveOutcome SaveUnlessChanged();
    // True when the data file at DataPath no longer holds what this manager last loaded or saved there.
    bool FileChangedElsewhere() const;
    // Reads DataPath again. An item that the file still holds (the same display and registered name) stays the
    // same object, and keeps its session while its credentials are unchanged; the others stay alive as removed.
    bool Reload();
    // Saves to DataPath after a change (SaveUnlessChanged), reads the file again when that did not save, so that
    // the list holds what the file holds, then lets the window that shows the list refresh it.
    void SaveAndRefresh();

    // Logs the item in unless it holds a session, then shows it in view and brings that to the front; on a failed login
    // the user is told "登录错误: " and the reason, the view stays as it was, and the answer is false.
    bool RunItem(qint32 index, TpcItemView &view);
    // RunItem with the login off the user-interface thread: done(ok) comes on context's thread when the login is
    // over, right before the view shows the item or the error is told; when context is gone first, the late login
    // is dropped. The item keeps the new session only while its credentials are those it logged in with.
    void RunItemAsync(qint32 index, TpcItemView &view, QObject *context, std::function<void(bool ok)> done);

    // Full path of the data file beside the program.
    QString DefaultDataPath() const;

    TpcSysSetting SysSetting;
    QString DataPath;           // the path last given to Load
    TpcConfigFlags Config;      // the flags read by LoadCfg
    QString LastError;          // why the last Load or Save failed, for people
    QString DamagedCopyPath;    // set by a Load that found the data file unreadable: where it is kept
    QString ProgramDir;         // folder of the program file
    TServiceHosts ServiceHosts; // the service's hosts for this manager's logins: the build's, or LoadCfg's
    TQuvHttpCache HttpCache;    // every login goes through it: 8 connections per server, polled every 100 ms
    // Runs logins off the user-interface thread, each with a copy of ServiceHosts; destroyed before the cache.
    TLoginRunner Logins{HttpCache, ServiceHosts};
    std::function<void(TSaveOutcome)> ListChanged; // set by the window that shows the list
    int LockWaitMs = DataFileLockWaitMs;           // how long a save waits for the data file's lock

  private:
    static void ShowLoggedIn(TpcItem &item, TpcItemView &view);
    // Save's work, for a caller that holds the target's lock.
    bool WriteLocked(const QString &target, ObjArMode mode);
    // What the file at path holds, as a digest: empty when there is none, a mark of its own when it cannot be read.
    static QByteArray FileDigest(const QString &path);
    // The digest of a file's bytes.
    static QByteArray Digest(const QByteArray &bytes);

    std::vector<std::unique_ptr<TpcItem>> m_items;
    std::vector<std::unique_ptr<TpcItem>> m_removed; // kept alive for windows that may still show them
    bool m_keepDamagedCopy = false;                  // the unreadable data file is still to be copied before a save
    QByteArray m_fileDigest; // what DataPath held at the last load or save here (DataFileDigest)
};
