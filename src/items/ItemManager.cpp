#include "ItemManager.h"

#include "common/DebugPrint.h"
#include "objstore/FileLock.h"
#include "objstore/SaveFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>

#include <algorithm>

namespace {

// Item nodes that may be missing from a data file and still load as empty items.
constexpr qint32 MaxMissingItemNodes = 1000;

// "QuvDesk.dat.damaged", or the first of "QuvDesk.dat.damaged.1", ".2" ... that does not exist yet.
QString FreeDamagedCopyPath(const QString &path)
{
    const QString base = path + QStringLiteral(".damaged");
    QString candidate = base;
    for (int n = 1; QFileInfo::exists(candidate); ++n)
        candidate = base + QStringLiteral(".%1").arg(n);
    return candidate;
}

QString ItemNodeName(qint32 index)
{
    return QStringLiteral("I%1").arg(index);
}

} // namespace

TpcMgr::TpcMgr(QString programDir, TwhOptions httpOptions) : ProgramDir(std::move(programDir))
{
    HttpCache.Init(8, 100, std::move(httpOptions));
}

TpcMgr::~TpcMgr() = default;

qint32 TpcMgr::Count() const
{
    return qint32(m_items.size());
}

TpcItem *TpcMgr::Item(qint32 index) const
{
    if (index < 0 || index >= Count())
        return nullptr;
    return m_items[size_t(index)].get();
}

void TpcMgr::Add(std::unique_ptr<TpcItem> item)
{
    m_items.push_back(std::move(item));
}

void TpcMgr::Remove(qint32 index)
{
    if (index < 0 || index >= Count())
        return;
    m_removed.push_back(std::move(m_items[size_t(index)]));
    m_items.erase(m_items.begin() + index);
}

void TpcMgr::MoveToFront(qint32 index)
{
    if (index <= 0 || index >= Count())
        return;
    std::rotate(m_items.begin(), m_items.begin() + index, m_items.begin() + index + 1);
}

TpcItem *TpcMgr::FindByName(const QString &name) const
{
    const QLocale locale;
    const QString wanted = locale.toUpper(name);
    for (const auto &item : m_items) {
        if (locale.toUpper(item->Name) == wanted)
            return item.get();
    }
    return nullptr;
}

bool TpcMgr::LoadCfg(const QString &path)
{
    std::optional<TpcConfigFlags> flags = ReadConfigFile(path);
    if (!flags)
        return false;
    Config = std::move(*flags);
    const qint32 timeLimit = Config.Int(LoginTimeLimitKey, TQuvHttpCache::DefaultExchangeTimeLimitSec);
    HttpCache.SetExchangeTimeLimit(timeLimit > 0 ? timeLimit : TQuvHttpCache::DefaultExchangeTimeLimitSec);
    // A deployment names its service's hosts here; the build-time hosts stay where it does not.
    const QString mainHost = Config.Text(QStringLiteral("MainHost")).trimmed();
    const QString lumifaceHost = Config.Text(QStringLiteral("LumifaceHost")).trimmed();
    if (const std::optional<TServiceHosts> hosts = ConfiguredServiceHosts(mainHost, lumifaceHost))
        ServiceHosts = *hosts;
    else
        LogWarning(LogData(),
                   QStringLiteral("QuvDesk_cfg.txt: MainHost or LumifaceHost is no host name; built-in hosts used"));
    return true;
}

bool TpcMgr::Load(const QString &path)
{
    DataPath = path;
    LastError.clear();
    DamagedCopyPath.clear();
    m_keepDamagedCopy = false;
    m_fileDigest.clear();
    // A window may still show an item of the list read before.
    for (auto &item : m_items)
        m_removed.push_back(std::move(item));
    m_items.clear();
    SysSetting = TpcSysSetting();
    LoadCfg(QDir(ProgramDir).filePath(ConfigFileName));
    const QFileInfo info(path);
    if (!info.isFile()) {
        LastError = AbsentFileReason(path);
        return false;
    }
    // A file that is there but cannot be read is kept aside before anything is saved over it.
    const auto unreadable = [this, &path](const QString &reason) {
        m_items.clear();
        LastError = reason;
        DamagedCopyPath = FreeDamagedCopyPath(path);
        m_keepDamagedCopy = true;
        return false;
    };
    QByteArray bytes;
    try {
        bytes = ReadArchiveFile(path);
    } catch (const ObjStoreError &error) {
        m_fileDigest = FileDigest(path);
        return unreadable(error.Message());
    }
    // What was read is what a later save compares the file with, to see another program's change.
    m_fileDigest = Digest(bytes);
    std::unique_ptr<CKxObjAr> ar = OpenObjArLoadBytes(std::move(bytes), path);
    if (!ar)
        return unreadable(ObjArLastError().isEmpty() ? QStringLiteral("not a valid archive") : ObjArLastError());
    try {
        LoadStoreChild(*ar, QStringLiteral("Setting"), SysSetting);
        ar->EnterNode(QStringLiteral("Items"));
        const qint32 count = ar->ReadInt(QStringLiteral("Count"), 0);
        // A missing item node loads as an empty item; a damaged file may miss a few, but a count far beyond the
        // nodes the file really holds would make millions of items out of nothing.
        if (count < 0 || count > ar->ChildNames().size() + MaxMissingItemNodes)
            return unreadable(QStringLiteral("item count %1 does not fit the file").arg(count));
        for (qint32 i = 0; i < count; ++i) {
            auto item = std::make_unique<TpcItem>();
            LoadStoreChild(*ar, ItemNodeName(i), *item);
            m_items.push_back(std::move(item));
        }
        ar->LeaveNode();
        ar->Close();
    } catch (const std::exception &e) {
        // A half-read list is no list: the caller sees a failed load and no items.
        return unreadable(QString::fromUtf8(e.what()));
    }
    return true;
}

bool TpcMgr::Save(const QString &path, ObjArMode mode)
{
    LastError.clear();
    const QString target = path.isEmpty() ? DataPath : path;
    if (target.isEmpty()) {
        LastError = QStringLiteral("no data file was named");
        return false;
    }
    try {
        const TFileLock lock(target, LockWaitMs);
        return WriteLocked(target, mode);
    } catch (const ObjStoreError &error) {
        LastError = error.Message();
        return false;
    }
}

bool TpcMgr::WriteLocked(const QString &target, ObjArMode mode)
{
    if (m_keepDamagedCopy && target == DataPath && QFileInfo::exists(target)) {
        if (!QFile::copy(target, DamagedCopyPath)) {
            LastError = QStringLiteral("the unreadable file could not be kept as %1").arg(DamagedCopyPath);
            return false;
        }
        m_keepDamagedCopy = false;
    }
    // Under the lock no save is under way: a copy of one that was killed before its rename is left over.
    RemoveStaleTemporaries(target);
    std::unique_ptr<CKxObjAr> ar = OpenObjArStore(target, mode);
    try {
        LoadStoreChild(*ar, QStringLiteral("Setting"), SysSetting);
        ar->EnterNode(QStringLiteral("Items"));
        ar->WriteInt(QStringLiteral("Count"), Count());
        for (qint32 i = 0; i < Count(); ++i)
            LoadStoreChild(*ar, ItemNodeName(i), *m_items[size_t(i)]);
        ar->LeaveNode();
        ar->Close();
    } catch (const std::exception &e) {
        LastError = QString::fromUtf8(e.what());
        return false;
    }
    if (target == DataPath)
        m_fileDigest = FileDigest(target);
    return true;
}

bool TpcMgr::RunItem(qint32 index, TpcItemView &view)
{
    TpcItem *item = Item(index);
    if (!item)
        return false;
    if (item->SessionID().isEmpty() && !item->Login(HttpCache, ServiceHosts)) {
        view.ShowRunError(QStringLiteral("登录错误: ") + ExplainLoginError(item->Session()));
        return false;
    }
    ShowLoggedIn(*item, view);
    return true;
}

void TpcMgr::RunItemAsync(qint32 index, TpcItemView &view, QObject *context, std::function<void(bool ok)> done)
{
    TpcItem *item = Item(index);
    if (!item) {
        done(false);
        return;
    }
    if (!item->SessionID().isEmpty()) {
        done(true);
        ShowLoggedIn(*item, view);
        return;
    }
    // The item outlives the login: a removed item stays alive, so the pointer holds.
    Logins.Start(*item, context, [item, &view, done = std::move(done)](bool ok, const TpcItem &loggedIn) {
        if (!item->TakeLogin(loggedIn)) {
            done(false); // changed meanwhile
            return;
        }
        done(ok);
        if (ok)
            ShowLoggedIn(*item, view);
        else
            view.ShowRunError(QStringLiteral("登录错误: ") + ExplainLoginError(item->Session()));
    });
}

void TpcMgr::ShowLoggedIn(TpcItem &item, TpcItemView &view)
{
    // The item first: a window shown afterwards is mapped in the state the item asks for (full screen).
    view.LoadItem(item);
    view.ShowView();
}

QString TpcMgr::DefaultDataPath() const
{
    return QDir(ProgramDir).filePath(DataFileName);
}
