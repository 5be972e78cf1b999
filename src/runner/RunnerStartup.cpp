#include "RunnerStartup.h"

#include "Application.h"
#include "FleetWindowPanel.h"
#include "MessageDialogs.h"

#include <QApplication>

TRunnerStartup::TRunnerStartup(TpcMgr &mgr, TfrmChrom &window) : m_mgr(mgr), m_window(window)
{
    // Queued, so the window is on screen while the login runs.
    connect(&window, &TfrmChrom::FormShown, this, &TRunnerStartup::FormShow, Qt::QueuedConnection);
}

void TRunnerStartup::LoadOnce()
{
    if (!m_loaded) {
        m_loaded = true;
        m_mgr.Load(m_mgr.DefaultDataPath());
        if (DataLoaded)
            DataLoaded();
    }
}

void TRunnerStartup::PrepareWindow()
{
    LoadOnce();
    // Full screen before the first show, so the window manager takes it as a kiosk from its first frame.
    const TpcItem *item = m_mgr.Item(0);
    if (item && item->AutoFullScreen && !m_window.IsFullScreen())
        m_window.ToggleFullScreen();
}

void TRunnerStartup::FormShow()
{
    LoadOnce();
    if (m_mgr.Count() == 0) {
        ShowError(QStringLiteral("找不到配置文件 QuvDesk.dat"), &m_window);
        m_window.close();
        return;
    }
    if (!m_mgr.RunItem(0, m_window))
        m_window.close();
}

int RunRunner(const QString &programDir, const TwhOptions &httpOptions)
{
    return RunShowingErrors([&] {
        TpcMgr mgr(programDir, httpOptions);
        TfrmChrom window(&mgr);
        TRunnerStartup startup(mgr, window);
        TRunnerFleet fleet(mgr, window);
        startup.DataLoaded = [&fleet] { fleet.Start(); };
        startup.PrepareWindow();
        window.show();
        return QApplication::exec(); // 0 however the window was closed
    });
}
