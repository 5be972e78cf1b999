#include "ProcessTree.h"

#include <QDir>
#include <QFile>

std::vector<qint64> ProcessTree(qint64 root)
{
    std::vector<qint64> tree{root};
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

qint64 ProcessTreePssKiB(qint64 root)
{
    qint64 total = 0;
    for (qint64 pid : ProcessTree(root)) {
        QFile rollup(QStringLiteral("/proc/%1/smaps_rollup").arg(pid));
        if (!rollup.open(QIODevice::ReadOnly))
            continue;
        for (const QByteArray &line : rollup.readAll().split('\n')) {
            if (line.startsWith("Pss:"))
                total += line.mid(4).trimmed().split(' ').first().toLongLong();
        }
    }
    return total;
}
