/*
 * Turns each miss into a time on the caller's clock before which no PIN counts.
 */
#include "PinBackoff.h"

#include <algorithm>
#include <utility>

TPinBackoff::TPinBackoff(std::function<qint64()> now) : m_now(std::move(now)) {}

int TPinBackoff::RecordMiss()
{
    // The seventh miss would give 1 << 6 = 64, over the limit; stopping there also keeps the shift
    // from overflowing.
    const int wait = m_misses >= 6 ? LongestWaitSeconds : std::min(LongestWaitSeconds, 1 << m_misses);
    ++m_misses;
    m_tryAgainAt = m_now() + qint64(wait) * 1000;
    return wait;
}

void TPinBackoff::RecordMatch()
{
    m_misses = 0;
    m_tryAgainAt = 0;
}

qint64 TPinBackoff::RemainingMs() const
{
    return std::max<qint64>(0, m_tryAgainAt - m_now());
}
