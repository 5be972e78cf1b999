#pragma once

#include "BridgePage.h"
#include "ChromView.h"
#include "ExitGuard.h"
#include "FullScreenMode.h"
#include "PageFitting.h"
#include "supervisor/SupervisedWindow.h"

#include <QMainWindow>
#include <QPointer>
#include <QTimer>

class QMenu;
class QWebEngineProfile;
class QWebEngineDownloadRequest;
class QWebEngineLoadingInfo;
class THotKey;
class TPageDialogs;
class TPagePolicy;
class TPopupPolicy;
class TpcItem;
class TpcMgr;
struct TpcConfigFlags;

// The window that shows one item's page: caption from the item, F11 as a system-wide hotkey, a borderless
// on-top full screen and the first load deferred until the browser exists. What happens to the page when it
// fails (status page, reloads, re-logins) is the supervisor's: the window reports the page's events as signals.
class TfrmChrom : public QMainWindow, public TSupervisedWindow, private TPageHost {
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
    void PresentItem(TpcItem &item) override;
    void ShowStatusPage(const QString &html) override;
    void ReloadPage() override { ReloadIgnoringCache(); }
    void RecreateView() override;
    qint64 RendererPid() const override;
    void SendHeartbeat() override;
    QString CurrentAddress() const override;
    void CloseView() override { close(); }

    // Leaves full screen, forgets the item and closes the window.
    void CloseItem();
    // Enters full screen from a normal window, or leaves it.
    void ToggleFullScreen();
    // True while the window is borderless full screen.
    bool IsFullScreen() const;

    // The lock asked before full screen is left or the item closed; null: leaving is free.
    void SetExitGuard(TExitGuard *guard) { m_exitGuard = guard; }
    // What the page may do beyond showing itself; null: everything.
    void SetPagePolicy(const TPagePolicy *policy) { m_pagePolicy = policy; }
    // Whether the page's windows may open; null: each in a window of its own.
    void SetPopupPolicy(TPopupPolicy *policy) { m_popupPolicy = policy; }
    // True while a box of the page (alert, confirm, prompt) is open.
    bool PageDialogOpen() const;
    // The computer's addresses changed: AddressesChanged follows while the window is visible.
    void NetworkChanged();

    int HotKeyState() const { return m_hotKeyState; }
    int LoadState() const { return m_loadState; }
    TpcItem *ShownItem() const { return m_shownItem; }
    // The browser; null until it has been created.
    QWebEngineView *Browser() const { return m_view; }
    // Reloads the page without the cache.
    void ReloadIgnoringCache();

    // The browser's zoom level (percentage = 100 x 1.2^level); the engine ignores levels outside 25 % to 500 %.
    double ZoomLevel() const { return m_fitting.ZoomLevel(); }
    void SetZoomLevel(double level) { m_fitting.SetZoomLevel(level); }
    // Appends the program's commands for the current item, full-screen state and developer mode to a menu.
    void AppendContextCommands(QMenu &menu);
    // Carries out one of the program's menu commands; other ids are left alone.
    void ContextMenuCommand(int id);
    // Windows that the page opened, still open.
    QList<QWebEngineView *> Popups() const;
    // The developer tools' window; null until opened.
    QWebEngineView *DevTools() const { return m_devTools; }

    // The page's reply to the last probe and the learned pixel ratio.
    const TPageScaler &Scaler() const { return m_fitting.Scaler(); }

  signals:
    // The browser exists; loads can go to it.
    void BrowserCreated();
    // The window was shown (the runner starts from here).
    void FormShown();
    // A frame of the page called Cef1Ext.JSRet with this text.
    void Cef1JSRet(const QString &text);
    // The main frame finished loading.
    void PageLoaded(bool ok);
    // The item's page (not the status page) loaded in the main frame.
    void ItemPageLoaded();
    // The main frame's page failed: no connection, HTTP 5xx and the like; text says why.
    void ItemPageFailed(const QString &text);
    // A frame was stopped on its way to the expired-session page of an item that keeps its login.
    void SessionExpired();
    // The page's render process ended.
    void RendererEnded(const QString &reason, int exitCode);
    // The page answered a heartbeat.
    void HeartbeatAnswered();
    // The computer's addresses changed while the window was visible.
    void AddressesChanged();
    // The user asked for "强制刷新".
    void ForceReloadRequested();
    // The page's first box opened, or its last one closed: the page waits for a person meanwhile.
    void PageDialogChanged(bool open);
    // The page's menu with the program's entries, before it opens; a direct connection may take entries out.
    void ContextMenuReady(QMenu *menu);

  protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

  private:
    void CreateBrowser();
    void CreatePage();
    void LoadingChanged(const QWebEngineLoadingInfo &info);
    void ChromAfterCreated();
    void LoadUrlTimer();
    void LoadShownItemPage();
    void ExpiredLoadStopped();
    const TpcConfigFlags &Config() const;
    void PageAlert(const QString &text) override;
    bool PageConfirm(const QString &text) override;
    QString PagePrompt(const QString &text) override;
    // True for the expired-session page of an item that keeps its login.
    bool IsExpiredSessionPage(const QUrl &url) const;
    bool AllowNavigation(const QUrl &url, bool isMainFrame) override;
    QWebEnginePage *CreatePopupPage() override;
    bool MayChooseFiles() override;
    void DownloadRequested(QWebEngineDownloadRequest *download);
    void RenderProcessEnded(QWebEnginePage::RenderProcessTerminationStatus status, int exitCode);
    void OpenTypedUrl();
    void ShowDevTools();

    QWebEngineProfile *m_profile = nullptr;
    TBridgePage *m_page = nullptr;
    TChromView *m_view = nullptr;
    QPointer<QWebEngineView> m_devTools;
    THotKey *m_hotKey = nullptr;
    QTimer m_tmLoadURL;
    QList<QPointer<QWebEngineView>> m_popups;
    bool m_clearHistoryAtLoad = false; // another item was loaded; its page is the history's first
    TFullScreenMode m_fullScreen{*this};
    int m_hotKeyState = HotKeyNone;
    bool m_autoRelogin = false;
    bool m_expiredLoadStopping = false; // the main frame's way to the expired-session page is being stopped
    bool m_loadAfterStop = false;       // the item's page loads once that has ended
    QTimer m_expiredStopTimer;
    TpcItem *m_shownItem = nullptr;
    TpcMgr *m_mgr = nullptr;
    TExitGuard *m_exitGuard = nullptr;
    const TPagePolicy *m_pagePolicy = nullptr;
    TPopupPolicy *m_popupPolicy = nullptr;
    TPageDialogs *m_dialogs;
    bool m_statusPageShown = false; // the supervisor's status page, not the item's, is in the page
    TPageFitting m_fitting;
    int m_loadState = LoadStateIdle;
};
