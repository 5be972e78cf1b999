#include "SaveFile.h"

#include "ObjArchive.h"

#include <QFileInfo>
#include <QSaveFile>

#include <sys/stat.h>

namespace {

// Owner only; in a folder marked for sharing with its group (set-group-ID, as the installed data folder), the
// group too, so that the manager's administrator and the runner's kiosk account share the file.
QFileDevice::Permissions NewFilePermissions(const QString &path)
{
    const QFileDevice::Permissions owner = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
    struct stat folder {};
    if (::stat(QFile::encodeName(QFileInfo(path).absolutePath()).constData(), &folder) == 0 &&
        (folder.st_mode & S_ISGID))
        return owner | QFileDevice::ReadGroup | QFileDevice::WriteGroup;
    return owner;
}

} // namespace

void SaveFileReplacing(const QString &path, const QByteArray &data)
{
    const bool isNew = !QFileInfo::exists(path);
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        throw ObjStoreError(QStringLiteral("Cannot write %1: %2").arg(path, file.errorString()));
    if (isNew && !file.setPermissions(NewFilePermissions(path)))
        throw ObjStoreError(QStringLiteral("Cannot restrict %1: %2").arg(path, file.errorString()));
    if (file.write(data) != data.size() || !file.commit())
        throw ObjStoreError(QStringLiteral("Cannot write %1: %2").arg(path, file.errorString()));
}
