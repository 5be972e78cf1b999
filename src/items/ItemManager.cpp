#include "ItemManager.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>

#include <algorithm>

namespace {

// The smallest item node any archive can hold ("<I0/>" in UTF-8 XML); a "Count" beyond the file size divided by
// this cannot be true, so it is refused before anything is allocated for it.
constexpr qint64 SmallestItemNodeBytes = 5;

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
    QFile file(path);
    if (!QFileInfo(path).isFile() || !file.open(QIODevice::ReadOnly))
        return false;
    Config = ParseConfigFlags(file.read(ConfigFileReadCap));
    return true;
}

bool TpcMgr::Load(const QString &path)
{
    DataPath = path;
    LastError.clear();
    LoadCfg(QDir(ProgramDir).filePath(ConfigFileName));
    const QFileInfo info(path);
    if (!info.isFile()) {
        LastError = QStringLiteral("no such file");
        return false;
    }
    std::unique_ptr<CKxObjAr> ar = OpenObjArLoad(path, ObjArAuto);
    if (!ar) {
        LastError = ObjArLastError().isEmpty() ? QStringLiteral("not a valid archive") : ObjArLastError();
        return false;
    }
    try {
        LoadStoreChild(*ar, QStringLiteral("Setting"), SysSetting);
        ar->EnterNode(QStringLiteral("Items"));
        const qint32 count = ar->ReadInt(QStringLiteral("Count"), 0);
        if (count < 0 || count > info.size() / SmallestItemNodeBytes) {
            LastError = QStringLiteral("item count %1 does not fit the file").arg(count);
            return false;
        }
        m_items.reserve(size_t(count));
        for (qint32 i = 0; i < count; ++i) {
            auto item = std::make_unique<TpcItem>();
            LoadStoreChild(*ar, ItemNodeName(i), *item);
            m_items.push_back(std::move(item));
        }
        ar->LeaveNode();
        ar->Close();
    } catch (const std::exception &e) {
        // A half-read list is no list: the caller sees a failed load and no items.
        m_items.clear();
        LastError = QString::fromUtf8(e.what());
        return false;
    }
    return true;
}

bool TpcMgr::Save(const QString &path, ObjArMode mode)
{
    LastError.clear();
    std::unique_ptr<CKxObjAr> ar = OpenObjArStore(path.isEmpty() ? DataPath : path, mode);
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
    return true;
}

void TpcMgr::SaveAndRefresh()
{
    const bool saved = Save(QString(), ObjArAuto);
    if (ListChanged)
        ListChanged(saved);
}

bool TpcMgr::RunItem(qint32 index, TpcItemView &view)
{
    TpcItem *item = Item(index);
    if (!item)
        return false;
    if (item->SessionID().isEmpty() && !item->Login(HttpCache)) {
        view.ShowRunError(QStringLiteral("登录错误: ") + ExplainLoginError(item->Session()));
        return false;
    }
    // The item first: a window shown afterwards is mapped in the state the item asks for (full screen).
    view.LoadItem(*item);
    view.ShowView();
    return true;
}

QString TpcMgr::DefaultDataPath() const
{
    return QDir(ProgramDir).filePath(DataFileName);
}
