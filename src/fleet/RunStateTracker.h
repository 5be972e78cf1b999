#pragma once

#include "RunState.h"

#include <QObject>

class TfrmChrom;
class TPageSupervisor;
struct TSupervisorStatus;

// The run state as the fleet reports it: state, error, re-logins and recoveries as the page's supervisor tells
// them, and the item page's loads (reloads included) as the window reports them.
class TRunStateTracker : public QObject {
    Q_OBJECT
  public:
    explicit TRunStateTracker(TfrmChrom &window, QObject *parent = nullptr);

    // Follows the supervisor from now on; the state stays "starting" until it reports.
    void Follow(const TPageSupervisor &supervisor);
    const TRunState &State() const { return m_state; }

  signals:
    void Changed(const TRunState &state);

  private:
    void SupervisorChanged(const TSupervisorStatus &status);
    void PageLoaded();

    TRunState m_state;
};
