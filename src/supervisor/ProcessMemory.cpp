#include "ProcessMemory.h"

#include <QFile>

#include <unistd.h>

namespace {

qint64 ReadProcessRssKiB(qint64 pid)
{
    QFile statm(QStringLiteral("/proc/%1/statm").arg(pid));
    if (!statm.open(QIODevice::ReadOnly))
        return -1;
    bool ok = false;
    const qint64 pages = statm.readAll().split(' ').value(1).toLongLong(&ok);
    const long pageSize = sysconf(_SC_PAGESIZE);
    return ok && pages >= 0 && pageSize > 0 ? pages * (pageSize / 1024) : -1;
}

} // namespace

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

qint64 ReadProcessPssKiB(qint64 pid, qint64 knownBelowKiB)
{
    if (pid <= 0)
        return -1;
    if (knownBelowKiB > 0) {
        const qint64 rssKiB = ReadProcessRssKiB(pid);
        if (rssKiB >= 0 && rssKiB <= knownBelowKiB)
            return rssKiB;
    }
    QFile rollup(QStringLiteral("/proc/%1/smaps_rollup").arg(pid));
    if (!rollup.open(QIODevice::ReadOnly))
        return -1;
    return ParsePssKiB(rollup.readAll());
}
