#include "SaveFile.h"

#include "ObjArchive.h"

#include <QFileInfo>
#include <QSaveFile>

void SaveFileReplacing(const QString &path, const QByteArray &data)
{
    const bool isNew = !QFileInfo::exists(path);
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        throw ObjStoreError(QStringLiteral("Cannot write %1: %2").arg(path, file.errorString()));
    if (isNew && !file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner))
        throw ObjStoreError(QStringLiteral("Cannot restrict %1: %2").arg(path, file.errorString()));
    if (file.write(data) != data.size() || !file.commit())
        throw ObjStoreError(QStringLiteral("Cannot write %1: %2").arg(path, file.errorString()));
}
