/*
 * Turns configuration bytes into lines and looks keys up in them. ReadConfigFile hands the file's
 * bytes to ParseConfigFlags, which fills the four switches once. Text, Has and Int search Lines
 * again through FindValue at each call, so a later change of Lines reaches them but not the
 * switches.
 */
#include "ConfigFlags.h"

#include "common/TextLines.h"
#include "common/TextToInt.h"

#include <QFile>
#include <QFileInfo>

namespace {

std::optional<QString> FindValue(const QStringList &lines, const QString &key)
{
    for (const QString &line : lines) {
        // The first '=' splits the line: a=b=c gives b=c for key a. A blank before it belongs to
        // the key, so "DevMode =1" does not set DevMode.
        const qsizetype separator = line.indexOf(QLatin1Char('='));
        if (separator < 0)
            continue;
        if (QStringView(line).left(separator).compare(key, Qt::CaseInsensitive) == 0)
            return line.mid(separator + 1);
    }
    return std::nullopt;
}

} // namespace

QString TpcConfigFlags::Text(const QString &key) const
{
    // An absent key and one with nothing after its '=' look the same here; Has tells them apart.
    return FindValue(Lines, key).value_or(QString());
}

bool TpcConfigFlags::Has(const QString &key) const
{
    return FindValue(Lines, key).has_value();
}

qint32 TpcConfigFlags::Int(const QString &key, qint32 fallback) const
{
    const std::optional<QString> value = FindValue(Lines, key);
    return value ? TextToIntDef(*value, fallback) : fallback;
}

TpcConfigFlags ParseConfigFlags(const QByteArray &fileBytes)
{
    TpcConfigFlags flags;
    // Comes before the switches, since Int searches these lines.
    flags.Lines = SplitTextLines(DecodeTextFile(fileBytes.left(ConfigFileReadCap)));
    flags.CfgLogResize = flags.Int(QStringLiteral("LogResize"), 0);
    flags.CfgDevMode = flags.Int(QStringLiteral("DevMode"), 0);
    flags.CfgUseCustServer = flags.Int(QStringLiteral("UseCustServer"), 0);
    flags.CfgForceScaleMode = flags.Int(QStringLiteral("ForceScaleMode"), 0);
    return flags;
}

std::optional<TpcConfigFlags> ReadConfigFile(const QString &path)
{
    QFile file(path);
    if (!QFileInfo(path).isFile() || !file.open(QIODevice::ReadOnly))
        return std::nullopt;
    return ParseConfigFlags(file.read(ConfigFileReadCap));
}
