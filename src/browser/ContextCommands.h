#pragma once

#include <QObject>
#include <QPointer>

#include <functional>

class QMenu;
class QWebEnginePage;
class QWebEngineView;
class QWidget;
class TFullScreenMode;
class TPageFitting;
class TpcItem;
struct TpcConfigFlags;

// The program's entries of the page's context menu and what each does: the zoom group for an item that allows
// manual zoom, a forced reload, entering or leaving full screen, closing, and in developer mode the developer tools
// and a free address entry. What belongs to the window (full screen, closing) and the reload, which the supervisor
// makes, are asked by signals.
class TContextCommands : public QObject {
    Q_OBJECT
  public:
    enum {
        CMD_FORCE_RELOAD = 0x900,
        CMD_ENTER_FULLSCREEN = 0x901,
        CMD_LEAVE_FULLSCREEN = 0x902,
        CMD_CLOSE = 0x903,
        CMD_DEVTOOLS = 0x904,
        CMD_AUTO_FIT = 0x905,
        CMD_ZOOM_IN = 0x906,
        CMD_ZOOM_OUT = 0x907,
        CMD_ZOOM_PERCENT = 0x908,
        CMD_ZOOM_RESET = 0x909,
        CMD_TEST_OPEN_URL = 0x1001,
    };

    // window owns the prompts; shownItem gives the item whose page is shown, null when none.
    TContextCommands(QWidget &window, const TFullScreenMode &fullScreen, TPageFitting &fitting,
                     const TpcConfigFlags &config, std::function<const TpcItem *()> shownItem);
    // The developer tools' window goes with the commands, before the profile of its page.
    ~TContextCommands() override;

    // The page from now on (a new one after the render process failed); open developer tools inspect it.
    void Attach(QWebEnginePage &page);
    // Appends the entries for the item shown, the full-screen state and developer mode to a menu.
    void AppendTo(QMenu &menu);
    // Carries out one of the program's entries; other ids are left alone.
    void Run(int id);
    // The developer tools' window; null until opened.
    QWebEngineView *DevTools() const { return m_devTools; }

  signals:
    // "强制刷新".
    void ForceReloadRequested();
    // "全屏模式" out of full screen or "退出全屏" in it.
    void FullScreenSwitchRequested();
    // "关闭".
    void CloseRequested();

  private:
    void OpenTypedUrl();
    void ShowDevTools();

    QWidget &m_window;
    const TFullScreenMode &m_fullScreen;
    TPageFitting &m_fitting;
    const TpcConfigFlags &m_config;
    std::function<const TpcItem *()> m_shownItem;
    QPointer<QWebEnginePage> m_page;
    QPointer<QWebEngineView> m_devTools;
};
