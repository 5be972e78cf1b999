/*
 * Computes growing waits between attempts: NextDelayMs moves on a step, SameDelayMs repeats the
 * last one, and Reset returns to the first.
 */
#include "Backoff.h"

#include <QRandomGenerator>

#include <algorithm>
#include <cmath>

TBackoff::TBackoff(int firstMs, int capMs, double jitter, std::function<double()> random)
    : m_firstMs(firstMs), m_capMs(std::max(firstMs, capMs)), m_jitter(jitter), m_random(std::move(random)),
      m_stepMs(firstMs), m_lastStepMs(firstMs)
{
    if (!m_random)
        m_random = [] { return QRandomGenerator::global()->generateDouble(); };
}

int TBackoff::NextDelayMs()
{
    m_lastStepMs = m_stepMs;
    // With the defaults the steps are 1000, 2000, 4000, 8000 and then 15000; doubling in 64 bits
    // cannot overflow before the cap applies.
    m_stepMs = int(std::min<qint64>(qint64(m_stepMs) * 2, m_capMs));
    return Jittered(m_lastStepMs);
}

int TBackoff::SameDelayMs()
{
    return Jittered(m_lastStepMs);
}

int TBackoff::Jittered(int stepMs)
{
    // Maps [0, 1) to [-jitter, jitter): with 0.1, a step of 1000 becomes 900 to 1100.
    const double spread = (m_random() * 2 - 1) * m_jitter;
    return std::max(0, int(std::lround(stepMs * (1 + spread))));
}

void TBackoff::Reset()
{
    m_stepMs = m_firstMs;
    m_lastStepMs = m_firstMs;
}
