/*
 * Turns typed values into text and back, so that an archive format need only supply ReadString and
 * WriteString. The number and date readers fall back on the caller's default, without an error,
 * when a value is missing or does not convert. LoadStoreChild walks the tree by pairing EnterNode
 * and LeaveNode around an object's own LoadStore.
 */
#include "ObjArchive.h"

#include <QFile>

#include <cerrno>
#include <cstring>

#include <sys/stat.h>

#include "BlockText.h"
#include "ValueText.h"
#include "common/TextToInt.h"

ObjStoreError::ObjStoreError(const QString &message) : std::runtime_error(message.toStdString()) {}

QString ObjStoreError::Message() const
{
    return QString::fromUtf8(what());
}

bool CKxObjAr::OpenResource(const QString &)
{
    return false;
}

qint32 CKxObjAr::ReadInt(const QString &name, qint32 def)
{
    // A missing value comes back as the default's own text: 7 passes through as "7" and converts
    // to 7 again. Stored text that does not convert falls to the second def.
    return TextToIntDef(ReadString(name, QString::number(def)), def);
}

double CKxObjAr::ReadFloat(const QString &name, double def)
{
    return TextToFloat(ReadString(name, FloatToText(def))).value_or(def);
}

QByteArray CKxObjAr::ReadBinary(const QString &name)
{
    return DecodeBlockText(ReadString(name, QString()));
}

QDateTime CKxObjAr::ReadDateTime(const QString &name, const QDateTime &def)
{
    return TextToDateTime(ReadString(name, QString())).value_or(def);
}

void CKxObjAr::WriteInt(const QString &name, qint32 value)
{
    WriteString(name, QString::number(value));
}

void CKxObjAr::WriteFloat(const QString &name, double value)
{
    WriteString(name, FloatToText(value));
}

void CKxObjAr::WriteDateTime(const QString &name, const QDateTime &value)
{
    WriteString(name, DateTimeToText(value));
}

void CKxObjAr::WriteBinary(const QString &name, const char *data, qint32 size)
{
    WriteString(name, EncodeBlockText(data, size));
}

void LoadStoreChild(CKxObjAr &ar, const QString &name, CKxLoadStoreAble &obj)
{
    // Storing skips the test, since the child does not exist until EnterNode appends it.
    if (!ar.IsStore() && !ar.HasNode(name))
        return;
    ar.EnterNode(name);
    obj.LoadStore(ar);
    ar.LeaveNode();
}

QByteArray ReadArchiveFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw ObjStoreError(QStringLiteral("Cannot open %1: %2").arg(path, file.errorString()));
    QByteArray data = file.readAll();
    // readAll returns whatever bytes it got even when it fails, so without this check a truncated
    // archive would pass for a whole one.
    if (file.error() != QFileDevice::NoError)
        throw ObjStoreError(QStringLiteral("Cannot read %1: %2").arg(path, file.errorString()));
    return data;
}

QString AbsentFileReason(const QString &path)
{
    struct stat info {};
    if (::stat(QFile::encodeName(path).constData(), &info) != 0 && errno == EACCES)
        return QString::fromLatin1(strerrordesc_np(EACCES)); // not translated: "Permission denied"
    return QString::fromLatin1(NoSuchFileReason);
}
