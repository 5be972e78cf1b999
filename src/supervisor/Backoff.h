#pragma once

#include <functional>

// Delays between attempts: first, twice that, four times ... up to a cap, each spread by a little random jitter
// so that a hall of panels does not call the server in step.
class TBackoff {
  public:
    // random gives numbers in [0, 1); jitter is the largest share added to or taken from a step.
    explicit TBackoff(int firstMs = 1000, int capMs = 15000, double jitter = 0.1, std::function<double()> random = {});

    // The delay before the next attempt, in milliseconds; each call doubles the next step until the cap.
    int NextDelayMs();
    // The delay of the step last given again (the first step before any), jittered anew; the next step stays as it
    // was. For an attempt made early by hand: it must not lengthen the wait after it.
    int SameDelayMs();
    // Starts again from the first step.
    void Reset();

  private:
    int Jittered(int stepMs);

    int m_firstMs;
    int m_capMs;
    double m_jitter;
    std::function<double()> m_random;
    int m_stepMs;
    int m_lastStepMs;
};
