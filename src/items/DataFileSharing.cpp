// The item manager's side of a data file that several programs and people change: the lock around every
// read-modify-write, and the manager's view of another program's change.
#include "ItemManager.h"

#include "objstore/FileLock.h"

#include <QCryptographicHash>
#include <QFileInfo>

#include <algorithm>

namespace {

// A file that is there but cannot be read has no digest of its bytes.
const QByteArray UnreadableDigest = QByteArrayLiteral("unreadable");

} // namespace

QByteArray TpcMgr::Digest(const QByteArray &bytes)
{
    return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256);
}

QByteArray TpcMgr::FileDigest(const QString &path)
{
    if (!QFileInfo(path).isFile())
        return {};
    try {
        return Digest(ReadArchiveFile(path));
    } catch (const ObjStoreError &) {
        return UnreadableDigest;
    }
}

bool TpcMgr::ChangeFile(const QString &path, bool mayBeNew, const TListChange &change)
{
    try {
        const TFileLock lock(path, LockWaitMs);
        // Read again under the lock: what another program saved a moment ago is part of the list changed here.
        if (!Load(path) && !(mayBeNew && !QFileInfo::exists(path)))
            return false;
        const QString refusal = change(*this);
        if (!refusal.isEmpty()) {
            LastError = refusal;
            return false;
        }
        LastError.clear();
        return WriteLocked(path, ObjArAuto);
    } catch (const ObjStoreError &error) {
        LastError = error.Message();
        return false;
    }
}

TSaveOutcome TpcMgr::SaveUnlessChanged()
{
    LastError.clear();
    if (DataPath.isEmpty()) {
        LastError = QStringLiteral("no data file was named");
        return TSaveOutcome::Failed;
    }
    try {
        const TFileLock lock(DataPath, LockWaitMs);
        // The list here was made from what the file held then; saved over another program's change, it would
        // remove that change without a word.
        if (FileChangedElsewhere()) {
            LastError = QStringLiteral("another program changed the file");
            return TSaveOutcome::Collided;
        }
        return WriteLocked(DataPath, ObjArAuto) ? TSaveOutcome::Saved : TSaveOutcome::Failed;
    } catch (const ObjStoreError &error) {
        LastError = error.Message();
        return TSaveOutcome::Failed;
    }
}

bool TpcMgr::FileChangedElsewhere() const
{
    return FileDigest(DataPath) != m_fileDigest;
}

bool TpcMgr::Reload()
{
    std::vector<std::unique_ptr<TpcItem>> previous = std::move(m_items);
    m_items.clear();
    const bool loaded = Load(DataPath);
    for (std::unique_ptr<TpcItem> &fresh : m_items) {
        const auto same = std::find_if(previous.begin(), previous.end(), [&](const std::unique_ptr<TpcItem> &old) {
            return old && old->Name == fresh->Name && old->RegName == fresh->RegName;
        });
        if (same == previous.end())
            continue;
        // A window that shows the item, or a login under way for it, keeps working on the object it has.
        TpcItem &kept = **same;
        const TpcItem before = kept;
        kept = *fresh;
        kept.TakeLogin(before);
        fresh = std::move(*same);
    }
    for (std::unique_ptr<TpcItem> &old : previous) {
        if (old)
            m_removed.push_back(std::move(old));
    }
    return loaded;
}

void TpcMgr::SaveAndRefresh()
{
    const TSaveOutcome outcome = SaveUnlessChanged();
    // The list shows what the file holds, never a change that did not reach it.
    if (outcome != TSaveOutcome::Saved) {
        const QString reason = LastError;
        Reload();
        LastError = reason;
    }
    if (ListChanged)
        ListChanged(outcome);
}
