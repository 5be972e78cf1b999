/*
 * Keeps a log of amounts taken with their running total, so that Fits need not sum them.
 */
#include "RateWindow.h"

bool TRateWindow::Fits(qint64 now, qint64 amount)
{
    // An amount taken at 5000 still counts at 5999 and is dropped at 6000.
    while (!m_taken.empty() && now - m_taken.front().first >= 1000) {
        m_total -= m_taken.front().second;
        m_taken.pop_front();
    }
    return m_total + amount <= m_limit;
}

bool TRateWindow::Take(qint64 now, qint64 amount)
{
    if (!Fits(now, amount))
        return false;
    m_taken.emplace_back(now, amount);
    m_total += amount;
    return true;
}
