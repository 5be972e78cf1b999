/*
 * Fills the page's context menu and carries out what is picked from it. AppendTo reads the item,
 * the full-screen state and the configuration anew for each menu, and ties every entry to Run by
 * its id. Run changes the zoom through the fitting, opens the developer tools or the address
 * prompt itself, and emits signals for the rest. Until Attach has given a page, the tools and
 * typed addresses do nothing.
 */
#include "ContextCommands.h"

#include "FullScreenMode.h"
#include "PageFitting.h"
#include "common/MessageDialogs.h"
#include "items/ConfigFlags.h"
#include "items/Item.h"

#include <QMenu>
#include <QWebEnginePage>
#include <QWebEngineView>

// References are kept, not copies: window, full-screen mode, fitting and configuration must
// outlive this object.
TContextCommands::TContextCommands(QWidget &window, const TFullScreenMode &fullScreen, TPageFitting &fitting,
                                   const TpcConfigFlags &config, std::function<const TpcItem *()> shownItem)
    : m_window(window), m_fullScreen(fullScreen), m_fitting(fitting), m_config(config),
      m_shownItem(std::move(shownItem))
{
}

TContextCommands::~TContextCommands()
{
    // Null if the window was closed before, since closing deletes it and clears the guarded
    // pointer; deleting null does nothing.
    delete m_devTools;
}

void TContextCommands::Attach(QWebEnginePage &page)
{
    m_page = &page;
    if (m_devTools)
        page.setDevToolsPage(m_devTools->page());
}

void TContextCommands::AppendTo(QMenu &menu)
{
    // The empty check must come first: constLast needs at least one action. It also spares an
    // otherwise empty menu a leading separator.
    if (!menu.isEmpty() && !menu.actions().constLast()->isSeparator())
        menu.addSeparator(); // the engine's entries above, the program's below
    const auto add = [this, &menu](int id, const QString &caption) {
        QAction *action = menu.addAction(caption);
        action->setData(id); // lets a lockdown tell the program's entries from the engine's
        // The id is captured by value because the click comes long after this call has returned.
        connect(action, &QAction::triggered, this, [this, id] { Run(id); });
    };
    const TpcItem *item = m_shownItem();
    if (item && item->UseZoom) {
        if (item->Type == ItemTypeLumiface)
            add(CMD_AUTO_FIT, QStringLiteral("自适应缩放"));
        else
            add(CMD_ZOOM_RESET, QStringLiteral("缩放还原"));
        add(CMD_ZOOM_IN, QStringLiteral("放大"));
        add(CMD_ZOOM_OUT, QStringLiteral("缩小"));
        add(CMD_ZOOM_PERCENT, QStringLiteral("缩放到百分比..."));
        menu.addSeparator();
    }
    add(CMD_FORCE_RELOAD, QStringLiteral("强制刷新"));
    if (m_fullScreen.IsOn())
        add(CMD_LEAVE_FULLSCREEN, QStringLiteral("退出全屏"));
    else
        add(CMD_ENTER_FULLSCREEN, QStringLiteral("全屏模式"));
    add(CMD_CLOSE, QStringLiteral("关闭"));
    if (m_config.CfgDevMode) {
        menu.addSeparator();
        add(CMD_DEVTOOLS, QStringLiteral("DevTools"));
        add(CMD_TEST_OPEN_URL, QStringLiteral("TestOpenURL"));
    }
}

void TContextCommands::Run(int id)
{
    switch (id) {
    case CMD_FORCE_RELOAD:
        emit ForceReloadRequested();
        break;
    case CMD_ENTER_FULLSCREEN:
        // The signal asks for a switch, not for a given state. If full screen was entered while
        // the menu stood open, emitting it here would leave full screen instead.
        if (!m_fullScreen.IsOn())
            emit FullScreenSwitchRequested();
        break;
    case CMD_LEAVE_FULLSCREEN:
        if (m_fullScreen.IsOn())
            emit FullScreenSwitchRequested();
        break;
    case CMD_CLOSE:
        emit CloseRequested();
        break;
    case CMD_DEVTOOLS:
        ShowDevTools();
        break;
    case CMD_AUTO_FIT:
        m_fitting.FitToWindow();
        break;
    case CMD_ZOOM_IN:
        // One level is a factor of 1.2: from level 0 (100 %) a step in gives 120 %, a second 144
        // %; a step out from 0 gives about 83 %.
        m_fitting.SetZoomLevel(m_fitting.ZoomLevel() + 1);
        break;
    case CMD_ZOOM_OUT:
        m_fitting.SetZoomLevel(m_fitting.ZoomLevel() - 1);
        break;
    case CMD_ZOOM_PERCENT:
        m_fitting.ZoomToTypedPercent();
        break;
    case CMD_ZOOM_RESET:
        m_fitting.SetZoomLevel(0);
        break;
    case CMD_TEST_OPEN_URL:
        OpenTypedUrl();
        break;
    default:
        break;
    }
}

void TContextCommands::OpenTypedUrl()
{
    QString text;
    // A cancelled prompt is made to look like an empty entry, so both end at the check below
    // without a load.
    if (!AskText(text, QStringLiteral("请输入需要打开的网址"), &m_window))
        text.clear();
    if (!text.isEmpty() && m_page)
        m_page->load(QUrl(text));
}

void TContextCommands::ShowDevTools()
{
    if (!m_page)
        return;
    // Open tools are just shown and raised again; once closed, the pointer is null and the window
    // is built anew.
    if (!m_devTools) {
        m_devTools = new QWebEngineView();
        m_devTools->setAttribute(Qt::WA_DeleteOnClose);
        m_devTools->setAttribute(Qt::WA_QuitOnClose, false); // closing the browser window ends the program
        m_devTools->setWindowTitle(QStringLiteral("DevTools"));
        if (m_fullScreen.IsOn())
            m_devTools->setWindowFlag(Qt::WindowStaysOnTopHint); // above the kiosk, which stays on top
        m_devTools->resize(900, 600);
        // Owned by the tools' window, so closing that deletes the page with it.
        auto *toolsPage = new QWebEnginePage(m_page->profile(), m_devTools);
        m_devTools->setPage(toolsPage);
        m_page->setDevToolsPage(toolsPage);
    }
    m_devTools->show();
    m_devTools->raise();
}
