#pragma once

#include <QMetaObject>
#include <QObject>
#include <QThreadPool>

#include <functional>

// Runs work on a thread of pool and hands its result to done on context's thread. The caller keeps context alive
// until the pool has finished (a pool that is a member of context does).
template <typename T>
void RunInBackground(QThreadPool &pool, QObject *context, std::function<T()> work, std::function<void(T)> done)
{
    pool.start([context, work = std::move(work), done = std::move(done)] {
        T result = work();
        QMetaObject::invokeMethod(context, [done, result] { done(result); }, Qt::QueuedConnection);
    });
}
