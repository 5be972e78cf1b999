/*
 * Stops navigations to the expired-session page and holds back the next load until the stopped one
 * has ended. Stops starts the wait, HoldsLoad notes a load that came too early, and Stopped
 * releases it, run by TakesLoadEnd or the timer, whichever is first.
 */
#include "ExpiredSessionStop.h"

#include "items/Item.h"
#include "supervisor/SupervisedWindow.h"

#include <QUrl>

#include <utility>

TExpiredSessionStop::TExpiredSessionStop(int stopWaitMs)
{
    m_stopWait.setSingleShot(true);
    m_stopWait.setInterval(stopWaitMs);
    connect(&m_stopWait, &QTimer::timeout, this, &TExpiredSessionStop::Stopped);
}

void TExpiredSessionStop::Watch(const TpcItem *item)
{
    m_keepsLogin = item && item->AutoKeepLog && item->Type == ItemTypeLumiface;
}

bool TExpiredSessionStop::IsExpiredSessionPage(const QUrl &url) const
{
    return m_keepsLogin && url.toString().contains(ExpiredSessionMarker);
}

bool TExpiredSessionStop::Stops(const QUrl &url, bool isMainFrame)
{
    if (!IsExpiredSessionPage(url))
        return false;
    // A subframe's stop leaves the main frame's load alone, so nothing has to wait.
    if (isMainFrame) {
        m_stopping = true;
        m_stopWait.start();
    }
    emit SessionExpired();
    return true;
}

void TExpiredSessionStop::UrlChanged(const QUrl &url)
{
    // The address is already current here, so it is reported without starting a wait.
    if (IsExpiredSessionPage(url))
        emit SessionExpired();
}

bool TExpiredSessionStop::TakesLoadEnd(bool started)
{
    if (started || !m_stopping)
        return false;
    Stopped();
    return true;
}

bool TExpiredSessionStop::HoldsLoad()
{
    if (m_stopping)
        m_loadHeld = true;
    return m_stopping;
}

void TExpiredSessionStop::Reset()
{
    m_stopWait.stop();
    m_stopping = false;
    m_loadHeld = false;
}

void TExpiredSessionStop::Stopped()
{
    m_stopWait.stop();
    // Cleared before the signal: a directly connected load asks HoldsLoad again and would
    // otherwise be held once more.
    m_stopping = false;
    if (std::exchange(m_loadHeld, false))
        emit HeldLoadDue();
}
