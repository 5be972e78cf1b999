#pragma once

#include <QtGlobal>

#include <functional>

// The wait after wrong PINs: 1 s after the first miss, doubling after each further one, at most 60 s; a right PIN
// starts over. The clock is a function so tests need not wait.
class TPinBackoff {
  public:
    // now answers milliseconds of a steady clock.
    explicit TPinBackoff(std::function<qint64()> now);

    // Records a wrong PIN and answers the wait it earned, in seconds.
    int RecordMiss();
    // Records the right PIN.
    void RecordMatch();
    // Milliseconds until a PIN may be tried again; 0 when it may now.
    qint64 RemainingMs() const;

    static constexpr int LongestWaitSeconds = 60;

  private:
    std::function<qint64()> m_now;
    int m_misses = 0;
    qint64 m_tryAgainAt = 0;
};
