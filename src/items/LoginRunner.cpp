/*
 * Carries a copied item to a pool thread, runs the login there and brings the outcome back through
 * a queued call on the relay's thread.
 */
#include "LoginRunner.h"

#include "service/HttpCache.h"

#include <QPointer>

#include <memory>

TLoginRunner::TLoginRunner(TQuvHttpCache &http, const TServiceHosts &hosts) : m_http(http), m_hosts(hosts)
{
    m_pool.setMaxThreadCount(4);
}

TLoginRunner::~TLoginRunner()
{
    // Pool work uses m_http and posts to m_relay, so it must end before the members go; aborting
    // first keeps the wait short.
    m_http.AbortAll();
    m_pool.waitForDone();
}

void TLoginRunner::Start(const TpcItem &item, QObject *context, TLoginDone done, TLoginWork work)
{
    // Both lambdas share this one copy, so done sees the session that work left in it.
    auto copy = std::make_shared<TpcItem>(item);
    QPointer<QObject> receiver(context);
    m_pool.start([this, copy, hosts = m_hosts, receiver, done = std::move(done), work = std::move(work)] {
        const bool ok = work(*copy, m_http, hosts);
        // The pointer is read on the relay's thread, where the receiver lives and may be deleted.
        QMetaObject::invokeMethod(
            &m_relay,
            [copy, receiver, done, ok] {
                if (receiver)
                    done(ok, *copy);
            },
            Qt::QueuedConnection);
    });
}

bool TLoginRunner::WaitForIdle(int msecs)
{
    return m_pool.waitForDone(msecs);
}

bool TLoginRunner::LoginByType(TpcItem &item, TQuvHttpCache &http, const TServiceHosts &hosts)
{
    return item.Login(http, hosts);
}
