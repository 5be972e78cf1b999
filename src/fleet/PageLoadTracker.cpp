/*
 * Turns the window's page load results into a TRunState and emits Changed after each load or
 * counted re-login.
 */
#include "PageLoadTracker.h"

#include "BrowserWindow.h"

TPageLoadTracker::TPageLoadTracker(TfrmChrom &window, QObject *parent) : QObject(parent)
{
    connect(&window, &TfrmChrom::PageLoaded, this, &TPageLoadTracker::PageLoaded);
}

void TPageLoadTracker::CountRelogin()
{
    ++m_state.Relogins;
    emit Changed(m_state);
}

void TPageLoadTracker::PageLoaded(bool ok)
{
    const QString state = ok ? QStringLiteral("shown") : QStringLiteral("waiting");
    // Since moves only with the state: three failed loads in a row keep the time of the first.
    if (state != m_state.State) {
        m_state.State = state;
        m_state.Since = QDateTime::currentDateTimeUtc();
    }
    m_state.Error = ok ? QString() : QStringLiteral("页面加载失败");
    ++m_state.Loads;
    emit Changed(m_state);
}
