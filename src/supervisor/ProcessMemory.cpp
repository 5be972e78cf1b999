/*
 * Reads a process's memory use from /proc in KiB, giving -1 when no figure can be had. The cheap
 * resident size is tried first, and the costlier PSS is read only when that cannot settle the
 * question.
 */
#include "ProcessMemory.h"

#include <QFile>

#include <charconv>
#include <cstdio>
#include <string_view>

#include <fcntl.h>
#include <unistd.h>

qint64 ReadProcessRssKiB(qint64 pid)
{
    // Plain calls into a buffer on the stack: this is read on the looks at an idle panel.
    char path[48];
    std::snprintf(path, sizeof path, "/proc/%lld/statm", static_cast<long long>(pid));
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return -1;
    char text[256];
    const ssize_t size = ::read(fd, text, sizeof text);
    ::close(fd);
    // "size resident shared text lib data dt", in pages
    const std::string_view statm(text, size > 0 ? size_t(size) : 0);
    const size_t resident = statm.find(' ');
    qint64 pages = -1;
    const long pageSize = sysconf(_SC_PAGESIZE);
    // A failed or empty read leaves no space to find and ends here too.
    if (resident == std::string_view::npos ||
        std::from_chars(statm.data() + resident + 1, statm.data() + statm.size(), pages).ec != std::errc() ||
        pages < 0 || pageSize <= 0)
        return -1;
    // 250 resident pages of 4096 bytes give 250 * 4 = 1000 KiB.
    return pages * (pageSize / 1024);
}

qint64 ParsePssKiB(const QByteArray &smapsRollup)
{
    for (const QByteArray &line : smapsRollup.split('\n')) {
        // The colon keeps out longer keys such as "Pss_Anon:".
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
        // PSS counts shared pages only in part, so a resident size within the bound proves PSS is
        // too; the caller then gets RSS, an upper estimate. A failed RSS read falls through to the
        // rollup.
        if (rssKiB >= 0 && rssKiB <= knownBelowKiB)
            return rssKiB;
    }
    QFile rollup(QStringLiteral("/proc/%1/smaps_rollup").arg(pid));
    if (!rollup.open(QIODevice::ReadOnly))
        return -1;
    return ParsePssKiB(rollup.readAll());
}
