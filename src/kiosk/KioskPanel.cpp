/*
 * Builds the kiosk's behaviours around one browser window from the loaded configuration. Start
 * creates the exit lock first, then the lockdown that depends on it, then the menu, page policy
 * and window keeper that ask the lockdown whether it is active. Several objects are created
 * without being kept here, as they belong to a parent or are handed to the window.
 */
#include "KioskPanel.h"

#include "CursorHider.h"
#include "DarkPage.h"
#include "DisplayPower.h"
#include "ExitLock.h"
#include "FullScreenPopups.h"
#include "GestureGuard.h"
#include "KeyboardProgram.h"
#include "KeyboardSetting.h"
#include "KioskMenu.h"
#include "KioskPagePolicy.h"
#include "KioskWindowKeeper.h"
#include "OnScreenKeyboard.h"
#include "PageLockdown.h"
#include "ScreenChooser.h"
#include "ScreenKeeper.h"
#include "browser/BrowserWindow.h"
#include "items/ItemManager.h"

namespace {

constexpr int DefaultHideCursorSeconds = 5;

} // namespace

TKioskPanel::TKioskPanel(TpcMgr &mgr, TfrmChrom &window) : m_mgr(mgr), m_window(window) {}

TKioskPanel::~TKioskPanel()
{
    // The window is only referenced and may live on, so it must let go of the guard and the
    // policies first; m_pagePolicy is destroyed right after this body.
    m_window.SetExitGuard(nullptr);
    m_window.PageHost().SetPagePolicy(nullptr);
    m_window.PageHost().SetPopupPolicy(nullptr);
}

void TKioskPanel::Start()
{
    // The exit lock doubles as the mark of a finished start, so a second call does not attach
    // everything twice.
    if (m_exitLock)
        return;
    // First, so that full screen covers the chosen monitor.
    if (const QString screen = m_mgr.Config.Text(QStringLiteral("Screen")); !screen.isEmpty())
        new TScreenChooser(m_window, screen);
    m_exitLock = new TExitLock(m_mgr.SysSetting.ExitPin, m_window);
    m_window.SetExitGuard(m_exitLock);
    const bool devMode = m_mgr.Config.CfgDevMode != 0;
    m_lockdown = new TPageLockdown(m_window, *m_exitLock, devMode);
    // Captures the lockdown's pointer, not its state, so the answer is current whenever a menu
    // opens.
    new TKioskMenu(m_window, m_mgr.Config, [lockdown = m_lockdown] { return lockdown->Active(); });
    m_window.PageHost().SetPopupPolicy(new TFullScreenPopups(m_window, m_mgr.Config));
    m_pagePolicy =
        std::make_unique<TKioskPagePolicy>(m_window, *m_lockdown, m_mgr.ServiceHosts, devMode,
                                           ParseAllowedHosts(m_mgr.Config.Text(QStringLiteral("AllowedHosts"))));
    m_window.PageHost().SetPagePolicy(m_pagePolicy.get());
    new TGestureGuard(m_window);
    auto *keeper = new TKioskWindowKeeper(m_window, [lockdown = m_lockdown] { return lockdown->Active(); });
    // The keeper only looks when prompted, so a change of the lock has to be passed on to it.
    connect(m_exitLock, &TExitLock::LockChanged, keeper, &TKioskWindowKeeper::Update);
    // A missing key counts as 1; only an explicit 0 lets the screen go.
    if (m_mgr.Config.Int(QStringLiteral("KeepScreenOn"), 1) != 0) {
        m_screenKeeper = new TScreenKeeper(this);
        m_screenKeeper->Hold(&m_window);
    }
    const int hideCursorSeconds = m_mgr.Config.Int(QStringLiteral("HideCursorSeconds"), DefaultHideCursorSeconds);
    // Zero or less leaves the pointer visible.
    if (hideCursorSeconds > 0)
        m_cursorHider = new TCursorHider(hideCursorSeconds, this);
    // The input method for the built-in kind must already be set before the application object
    // exists; here only its panel is added.
    const TKeyboardSetting keyboard = ReadKeyboardSetting(m_mgr.Config.Text(QStringLiteral("OnScreenKeyboard")));
    if (keyboard.Kind == KeyboardKind::BuiltIn)
        new TOnScreenKeyboard(m_window, this);
    else if (keyboard.Kind == KeyboardKind::Program)
        new TKeyboardProgram(keyboard.Command, &m_window, this);
    m_displayPower = MakeDisplayPower(m_mgr.Config, m_window, this);
    HidePageWhileDark(*m_displayPower, m_window);
}
