#include "ProcessMemory.h"

#include <QFile>

qint64 ParsePssKiB(const QByteArray &smapsRollup)
{
    for (const QByteArray &line : smapsRollup.split('\n')) {
        if (!line.startsWith("Pss:"))
            continue;
        const QList<QByteArray> fields = line.mid(4).simplified().split(' ');
        bool ok = false;
        const qint64 value = fields.value(0).toLongLong(&ok);
        if (!ok || value < 0 || (fields.size() > 1 && fields[1] != "kB"))
            return -1;
        return value;
    }
    return -1;
}

qint64 ReadProcessPssKiB(qint64 pid)
{
    if (pid <= 0)
        return -1;
    QFile rollup(QStringLiteral("/proc/%1/smaps_rollup").arg(pid));
    if (!rollup.open(QIODevice::ReadOnly))
        return -1;
    return ParsePssKiB(rollup.readAll());
}
