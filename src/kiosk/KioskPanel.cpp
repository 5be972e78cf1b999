#include "KioskPanel.h"

#include "BrowserWindow.h"
#include "ExitLock.h"
#include "ItemManager.h"
#include "PageLockdown.h"

TKioskPanel::TKioskPanel(TpcMgr &mgr, TfrmChrom &window) : m_mgr(mgr), m_window(window) {}

TKioskPanel::~TKioskPanel()
{
    m_window.SetExitGuard(nullptr);
}

void TKioskPanel::Start()
{
    if (m_exitLock)
        return;
    m_exitLock = new TExitLock(m_mgr.SysSetting.ExitPin, m_window);
    m_window.SetExitGuard(m_exitLock);
    m_lockdown = new TPageLockdown(m_window, *m_exitLock, m_mgr.Config.CfgDevMode != 0);
}
