#include "RunnerStartup.h"

#include "Application.h"
#include "KioskPanel.h"
#include "MessageDialogs.h"

#include <QApplication>

TRunnerStartup::TRunnerStartup(TpcMgr &mgr, TfrmChrom &window, std::function<void()> loaded)
    : m_mgr(mgr), m_window(window), m_dataLoaded(std::move(loaded))
{
    // Queued, so the window is on screen while the login runs.
    connect(&window, &TfrmChrom::FormShown, this, &TRunnerStartup::FormShow, Qt::QueuedConnection);
}

void TRunnerStartup::FormShow()
{
    if (!m_loaded) {
        m_loaded = true;
        m_mgr.Load(m_mgr.DefaultDataPath());
        if (m_dataLoaded)
            m_dataLoaded();
    }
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
        TKioskPanel kiosk(mgr, window);
        TRunnerStartup startup(mgr, window, [&kiosk] { kiosk.Start(); });
        window.show();
        return QApplication::exec(); // 0 however the window was closed
    });
}
