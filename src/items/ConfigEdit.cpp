/*
 * Changes one key of a key=value text file in a single locked read-modify-write. EditConfigFile
 * reads the whole file, rebuilds its list of lines, with IsLineOf picking out those of the key,
 * and saves the result over the old file. An ObjStoreError thrown on the way becomes the returned
 * message.
 */
#include "ConfigEdit.h"

#include "ConfigFlags.h"
#include "common/TextLines.h"
#include "objstore/FileLock.h"
#include "objstore/ObjArchive.h"
#include "objstore/SaveFile.h"

#include <QFile>
#include <QFileInfo>

namespace {

// Has to match keys as FindValue in ConfigFlags.cpp does, or an edit could miss the line that
// readers use.
bool IsLineOf(const QString &line, const QString &key)
{
    const qsizetype separator = line.indexOf(QLatin1Char('='));
    return separator >= 0 && QStringView(line).left(separator).compare(key, Qt::CaseInsensitive) == 0;
}

} // namespace

QString EditConfigFile(const QString &path, const QString &key, const std::optional<QString> &value, int lockWaitMs)
{
    try {
        // Held until the function returns, so no other holder of this lock can save between the
        // read and the save.
        const TFileLock lock(path, lockWaitMs);
        QByteArray bytes;
        if (QFileInfo::exists(path)) {
            QFile file(path);
            if (!file.open(QIODevice::ReadOnly))
                return QStringLiteral("%1 cannot be read: %2").arg(path, file.errorString());
            bytes = file.readAll();
            if (bytes.size() > ConfigFileReadCap)
                return QStringLiteral("%1 is larger than %2 bytes").arg(path).arg(ConfigFileReadCap);
        }
        const QByteArray lineEnd = bytes.contains("\r\n") ? QByteArrayLiteral("\r\n") : QByteArrayLiteral("\n");
        QStringList lines;
        // A removal counts as placed from the start, so the key's lines go and none is added.
        // Setting b to 9 in a=1, B=2, b=3 leaves a=1, b=9.
        bool placed = !value;
        for (const QString &line : SplitTextLines(DecodeTextFile(bytes))) {
            if (!IsLineOf(line, key))
                lines << line;
            else if (!placed) {
                lines << key + QLatin1Char('=') + *value;
                placed = true;
            }
        }
        if (!placed)
            lines << key + QLatin1Char('=') + *value;
        QByteArray text;
        for (const QString &line : lines)
            text += line.toUtf8() + lineEnd;
        SaveFileReplacing(path, text);
        return QString();
    } catch (const ObjStoreError &error) {
        return error.Message();
    }
}
