#include "ConfigFlags.h"

#include "TextLines.h"
#include "TextToInt.h"

namespace {

qint32 FlagValue(const QStringList &lines, const QString &key)
{
    for (const QString &line : lines) {
        const qsizetype separator = line.indexOf(QLatin1Char('='));
        if (separator < 0)
            continue;
        if (QStringView(line).left(separator).compare(key, Qt::CaseInsensitive) == 0)
            return TextToIntDef(line.mid(separator + 1), 0);
    }
    return 0;
}

} // namespace

TpcConfigFlags ParseConfigFlags(const QByteArray &fileBytes)
{
    const QStringList lines = SplitTextLines(DecodeTextFile(fileBytes));
    TpcConfigFlags flags;
    flags.CfgLogResize = FlagValue(lines, QStringLiteral("LogResize"));
    flags.CfgDevMode = FlagValue(lines, QStringLiteral("DevMode"));
    flags.CfgUseCustServer = FlagValue(lines, QStringLiteral("UseCustServer"));
    flags.CfgForceScaleMode = FlagValue(lines, QStringLiteral("ForceScaleMode"));
    return flags;
}
