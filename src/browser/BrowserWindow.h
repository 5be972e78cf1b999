#pragma once

#include "BridgePage.h"
#include "ChromView.h"
#include "ExitGuard.h"
#include "ItemView.h"
#include "PageScaler.h"

#include <QElapsedTimer>
#include <QMainWindow>
#include <QPointer>
#include <QTimer>

class QMenu;
class QWebEngineProfile;
class QWebEngineDownloadRequest;
class THotKey;
class TpcItem;
class TpcMgr;
struct TpcConfigFlags;

// The screen's horizontal pixels per logical inch, read once.
int ReadScreenDpi();

// The window that shows one item's page: caption from the item, F11 as a system-wide hotkey, a borderless
// on-top full screen, the first load deferred until the browser exists, and a reload when addresses change.
class TfrmChrom : public QMainWindow, public TpcItemView, private TPageHost {
    Q_OBJECT
  public:
    enum { HotKeyNone = 0, HotKeyRegistered = 1, HotKeyFailed = 2 };
    enum { LoadStateIdle = 0, LoadStatePending = 1, LoadStateReady = 2 };
    // The program's entries of the page's context menu.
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

    // The manager gives the configuration flags and the connections for a re-login; without one all flags are off.
    explicit TfrmChrom(TpcMgr *mgr = nullptr, QWidget *parent = nullptr);
    ~TfrmChrom() override;

    // Shows a logged-in item: caption, hotkey, full screen as the item asks, and its page.
    void LoadItem(TpcItem &item) override;
    bool IsShown() const override;
    void ShowView() override;
    void ShowRunError(const QString &text) override;

    // Leaves full screen, forgets the item and closes the window.
    void CloseItem();
    // Enters full screen from a normal window, or leaves it.
    void ToggleFullScreen();
    // True while the window is borderless full screen.
    bool IsFullScreen() const;

    // The lock asked before full screen is left or the item closed; null: leaving is free.
    void SetExitGuard(TExitGuard *guard) { m_exitGuard = guard; }

    int HotKeyState() const { return m_hotKeyState; }
    int LoadState() const { return m_loadState; }
    TpcItem *ShownItem() const { return m_shownItem; }
    // The browser; null until it has been created.
    QWebEngineView *Browser() const { return m_view; }
    // Reloads the page without the cache (after an address change).
    void ReloadIgnoringCache();

    // Zooms so that the page's design fits (or fills) a client area of that size; nothing while the page asks
    // for no fit.
    void FitPage(int clientWidth, int clientHeight);
    // The browser's zoom level (percentage = 100 x 1.2^level).
    double ZoomLevel() const;
    // Sets the browser's zoom level; the engine ignores levels outside 25 % to 500 %.
    void SetZoomLevel(double level);
    // Drops the on-top state of a full-screen window while a modal dialog shows over it, and restores it when
    // the dialog is over, however it ended.
    class TModalOverFullScreen {
      public:
        explicit TModalOverFullScreen(TfrmChrom &window);
        ~TModalOverFullScreen();
        TModalOverFullScreen(const TModalOverFullScreen &) = delete;
        TModalOverFullScreen &operator=(const TModalOverFullScreen &) = delete;

      private:
        TfrmChrom &m_window;
        bool m_dropped;
    };

    // Appends the program's commands for the current item, full-screen state and developer mode to a menu.
    void AppendContextCommands(QMenu &menu);
    // Carries out one of the program's menu commands; other ids are left alone.
    void ContextMenuCommand(int id);
    // Windows that the page opened, still open.
    QList<QWebEngineView *> Popups() const;
    // The developer tools' window; null until opened.
    QWebEngineView *DevTools() const { return m_devTools; }

    // The page's reply to the last probe and the learned pixel ratio.
    const TPageScaler &Scaler() const { return m_scaler; }

  signals:
    // The browser exists; loads can go to it.
    void BrowserCreated();
    // The window was shown (the runner starts from here).
    void FormShown();
    // A frame of the page called Cef1Ext.JSRet with this text.
    void Cef1JSRet(const QString &text);
    // The main frame finished loading.
    void PageLoaded(bool ok);

  protected:
    void showEvent(QShowEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

  private:
    void CreateBrowser();
    void ChromAfterCreated();
    void LoadUrlTimer();
    void LoadShownItemPage();
    void SetOnTop(bool onTop);
    void NetworkChanged();
    void ProbePage();
    void ProbeReplied(const QString &text);
    const TpcConfigFlags &Config() const;
    void ZoomToTypedPercent();
    void PageAlert(const QString &text) override;
    bool PageConfirm(const QString &text) override;
    QString PagePrompt(const QString &text) override;
    void FrameNavigates(const QUrl &url) override;
    QWebEnginePage *CreatePopupPage() override;
    void AddressChanged(const QUrl &url, bool mainFrame);
    void Timer1Timer();
    void DownloadRequested(QWebEngineDownloadRequest *download);
    void RenderProcessEnded(QWebEnginePage::RenderProcessTerminationStatus status, int exitCode);
    void RecoverPage();
    void OpenTypedUrl();
    void ShowDevTools();

    QWebEngineProfile *m_profile = nullptr;
    TBridgePage *m_page = nullptr;
    TChromView *m_view = nullptr;
    QPointer<QWebEngineView> m_devTools;
    THotKey *m_hotKey = nullptr;
    QTimer m_tmLoadURL;
    QTimer m_timer1; // hands the reload after a re-login to the event loop
    bool m_reloadAfterErrorPage = false; // a re-login succeeded; reload when the error page ends loading
    QList<QPointer<QWebEngineView>> m_popups;
    QTimer m_tmRecover;           // reloads the page after its render process ended
    QElapsedTimer m_lastRecovery; // invalid until the first recovery
    Qt::WindowStates m_savedWindowState = Qt::WindowNoState;
    QRect m_normalGeometry;
    bool m_fullScreen = false;
    int m_hotKeyState = HotKeyNone;
    int m_itemType = 0;
    bool m_autoRelogin = false;
    TpcItem *m_shownItem = nullptr;
    TpcMgr *m_mgr = nullptr;
    TExitGuard *m_exitGuard = nullptr;
    TPageScaler m_scaler;
    TResizeLog m_resizeLog;
    int m_loadState = LoadStateIdle;
};
