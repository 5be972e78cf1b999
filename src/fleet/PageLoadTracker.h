#pragma once

#include "RunState.h"

#include <QObject>

class TfrmChrom;

// The run state as the window's page loads tell it: shown after a load that succeeded, waiting after one that
// failed, with the count of loads and of re-logins asked for by the fleet.
class TPageLoadTracker : public QObject {
    Q_OBJECT
  public:
    explicit TPageLoadTracker(TfrmChrom &window, QObject *parent = nullptr);

    const TRunState &State() const { return m_state; }
    // Counts a re-login that the fleet asked for.
    void CountRelogin();

  signals:
    void Changed(const TRunState &state);

  private:
    void PageLoaded(bool ok);

    TRunState m_state;
};
