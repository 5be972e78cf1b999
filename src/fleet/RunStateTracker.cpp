/*
 * Merges the supervisor's status and the window's page loads into one TRunState and emits Changed
 * with the whole of it. A supervisor report that alters nothing is not passed on, while a page
 * load always raises the count and is.
 */
#include "RunStateTracker.h"

#include "browser/BrowserWindow.h"
#include "supervisor/PageSupervisor.h"

TRunStateTracker::TRunStateTracker(TfrmChrom &window, QObject *parent) : QObject(parent)
{
    connect(&window, &TfrmChrom::ItemPageLoaded, this, &TRunStateTracker::PageLoaded);
}

void TRunStateTracker::Follow(const TPageSupervisor &supervisor)
{
    connect(&supervisor, &TPageSupervisor::StatusChanged, this, &TRunStateTracker::SupervisorChanged);
    // StatusChanged tells only of later changes, so the present status is taken over here.
    SupervisorChanged(supervisor.Status());
}

void TRunStateTracker::SupervisorChanged(const TSupervisorStatus &status)
{
    const QString state = StateName(status.State);
    // The supervisor's reason for a recovery (a re-login, a hang) is no error; only a wait has one.
    const QString error = status.State == TSupervisorState::Waiting ? status.ErrorText : QString();
    const TRunState before = m_state;
    // A second report of the same state, say a wait with another error, keeps the time at which
    // the state began.
    if (state != m_state.State)
        m_state.Since = status.Since.isValid() ? status.Since : QDateTime::currentDateTimeUtc();
    m_state.State = state;
    m_state.Error = error;
    m_state.Relogins = int(status.Relogins);
    m_state.Recoveries = int(status.Recoveries);
    if (m_state != before)
        emit Changed(m_state);
}

void TRunStateTracker::PageLoaded()
{
    ++m_state.Loads;
    emit Changed(m_state);
}
