/*
 * Samples memory and scheduler figures of a process and its descendants from /proc. Each sample
 * walks the tree afresh, then reads one file per process or thread; what has ended by then fails
 * to open and is left out. Maps keyed by thread id let two samples be compared, and the CPU total
 * is such a comparison with an empty first sample.
 */
#include "ProcessTree.h"

#include <QDir>
#include <QFile>

std::vector<qint64> ProcessTree(qint64 root)
{
    std::vector<qint64> tree{root};
    // The list grows while it is walked, so children of children are found too; an index stays
    // valid when push_back reallocates, an iterator would not. If 10 started 11 and 12, and 11
    // started 13, the result is 10, 11, 12, 13.
    for (size_t i = 0; i < tree.size(); ++i) {
        // A thread's children file lists only the processes that thread started, and the engine starts its helpers
        // from threads other than the main one: every thread's list counts.
        const QDir tasks(QStringLiteral("/proc/%1/task").arg(tree[i]));
        for (const QString &task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
            QFile children(tasks.filePath(task + QStringLiteral("/children")));
            if (!children.open(QIODevice::ReadOnly))
                continue;
            for (const QByteArray &pid : children.readAll().split(' ')) {
                if (!pid.trimmed().isEmpty())
                    tree.push_back(pid.trimmed().toLongLong());
            }
        }
    }
    return tree;
}

qint64 ProcessTreePssKiB(qint64 root, const QByteArray &field)
{
    // The colon keeps "Pss" from also counting the "Pss_Anon:" line.
    const QByteArray prefix = field + ':';
    qint64 total = 0;
    for (qint64 pid : ProcessTree(root)) {
        QFile rollup(QStringLiteral("/proc/%1/smaps_rollup").arg(pid));
        if (!rollup.open(QIODevice::ReadOnly))
            continue;
        for (const QByteArray &line : rollup.readAll().split('\n')) {
            if (line.startsWith(prefix))
                total += line.mid(prefix.size()).trimmed().split(' ').first().toLongLong();
        }
    }
    return total;
}

namespace {

// One field of every thread's /proc/PID/task/TID/schedstat in the tree, by thread id.
std::map<qint64, qint64> ThreadSchedField(qint64 root, int field)
{
    std::map<qint64, qint64> threads;
    for (qint64 pid : ProcessTree(root)) {
        const QDir tasks(QStringLiteral("/proc/%1/task").arg(pid));
        for (const QString &task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
            QFile stat(tasks.filePath(task + QStringLiteral("/schedstat")));
            bool ok = false;
            // A missing field converts as an empty array, so ok stays false and the thread is left
            // out instead of counting as 0.
            const qint64 value =
                stat.open(QIODevice::ReadOnly) ? stat.readAll().trimmed().split(' ').value(field).toLongLong(&ok) : 0;
            if (ok)
                threads[task.toLongLong()] = value;
        }
    }
    return threads;
}

} // namespace

std::map<qint64, qint64> ProcessTreeThreadCpuNs(qint64 root)
{
    return ThreadSchedField(root, 0);
}

std::map<qint64, qint64> ProcessTreeThreadRuns(qint64 root)
{
    return ThreadSchedField(root, 2);
}

double ProcessTreeCpuSeconds(qint64 root)
{
    return CpuSecondsBetween({}, ProcessTreeThreadCpuNs(root));
}

qint64 GrowthBetween(const std::map<qint64, qint64> &before, const std::map<qint64, qint64> &after)
{
    qint64 growth = 0;
    for (const auto &[thread, value] : after) {
        const auto earlier = before.find(thread);
        // A count lower than before is taken as a new thread under a reused id and counts whole.
        // From {7: 100, 8: 50} to {7: 130, 8: 20, 9: 5} the growth is 30 + 20 + 5 = 55.
        growth += value - (earlier != before.end() && earlier->second <= value ? earlier->second : 0);
    }
    return growth;
}

double CpuSecondsBetween(const std::map<qint64, qint64> &before, const std::map<qint64, qint64> &after)
{
    return double(GrowthBetween(before, after)) / 1e9;
}
