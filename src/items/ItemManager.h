#pragma once

#include "ArchiveOpener.h"
#include "ConfigFlags.h"
#include "HttpCache.h"
#include "Item.h"
#include "ItemView.h"
#include "LoginRunner.h"
#include "SysSetting.h"

#include <QString>

#include <functional>
#include <memory>
#include <vector>

// Name of the data file beside the program file.
inline const QString DataFileName = QStringLiteral("QuvDesk.dat");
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
    // Reads the configuration beside the program, then the data file at path into the empty list. When the file
    // is there but cannot be read, DamagedCopyPath names where it will be kept before the first save over it.
    bool Load(const QString &path);
    // Writes the settings and all items to path (DataPath when empty); the old file survives a failure. An
    // unreadable data file is first copied to DamagedCopyPath; the save fails when that copy cannot be made.
    bool Save(const QString &path, ObjArMode mode);
    // Saves to DataPath after a change, then lets the window that shows the list refresh it; saved tells
    // whether the file now holds the change (LastError says why not).
    void SaveAndRefresh();

    // Logs the item in unless it holds a session, then shows it in view; on a failed login the user is told
    // "登录错误: " and the reason, the view stays as it was, and the answer is false.
    bool RunItem(qint32 index, TpcItemView &view);

    // Full path of the data file beside the program.
    QString DefaultDataPath() const;

    TpcSysSetting SysSetting;
    QString DataPath;        // the path last given to Load
    TpcConfigFlags Config;   // the flags read by LoadCfg
    QString LastError;       // why the last Load or Save failed, for people
    QString DamagedCopyPath; // set by a Load that found the data file unreadable: where it is kept
    QString ProgramDir;      // folder of the program file
    TQuvHttpCache HttpCache; // every login goes through it: 8 connections per server, polled every 100 ms
    TLoginRunner Logins{HttpCache}; // runs logins off the user-interface thread; destroyed before the cache
    std::function<void(bool saved)> ListChanged; // set by the window that shows the list

  private:
    std::vector<std::unique_ptr<TpcItem>> m_items;
    std::vector<std::unique_ptr<TpcItem>> m_removed; // kept alive for windows that may still show them
    bool m_keepDamagedCopy = false; // the unreadable data file is still to be copied before a save
};
