#pragma once

#include <QtGlobal>

#include <deque>
#include <utility>

// What was taken in the last second against a limit per second: commands one each, or bytes.
class TRateWindow {
  public:
    explicit TRateWindow(qint64 limitPerSecond) : m_limit(limitPerSecond) {}

    // Whether amount fits beside what was taken in the second before now (milliseconds on a steady clock).
    bool Fits(qint64 now, qint64 amount = 1);
    // Takes amount when it fits; false (nothing taken) when not.
    bool Take(qint64 now, qint64 amount = 1);

  private:
    qint64 m_limit;
    qint64 m_total = 0;
    std::deque<std::pair<qint64, qint64>> m_taken; // when, how much
};
