#pragma once

#include "BridgePage.h"
#include "ChromView.h"
#include "ContextCommands.h"
#include "ExitGuard.h"
#include "ExpiredSessionStop.h"
#include "FullScreenKey.h"
#include "FullScreenMode.h"
#include "PageFitting.h"
#include "WindowPageHost.h"
#include "supervisor/SupervisedWindow.h"

#include <QMainWindow>
#include <QTimer>

class QMenu;
class QWebEngineProfile;
class QWebEngineLoadingInfo;
class TPageDialogs;
class TpcItem;
class TpcMgr;
struct TpcConfigFlags;

// The window that shows one item's page: caption from the item, F11 as the item asks, a borderless
// on-top full screen and the first load deferred until the browser exists. What happens to the page when it
// fails (status page, reloads, re-logins) is the supervisor's: the window reports the page's events as signals.
// Its menu's commands and its answers to the page are classes of their own.
class TfrmChrom : public QMainWindow, public TSupervisedWindow {
    Q_OBJECT
  public:
    enum { LoadStateIdle = 0, LoadStatePending = 1, LoadStateReady = 2 };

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
    // True while a box of the page (alert, confirm, prompt) is open.
    bool PageDialogOpen() const;
    // The computer's addresses changed: AddressesChanged follows while the window is visible.
    void NetworkChanged();

    // Whether F11 is taken as the full-screen switch (TFullScreenKey::HotKeyRegistered and the like).
    int HotKeyState() const { return m_fullScreenKey.State(); }
    int LoadState() const { return m_loadState; }
    TpcItem *ShownItem() const { return m_shownItem; }
    // The browser; null until it has been created.
    QWebEngineView *Browser() const { return m_view; }
    // Reloads the page without the cache.
    void ReloadIgnoringCache();

    // The browser's zoom level (percentage = 100 x 1.2^level); the engine ignores levels outside 25 % to 500 %.
    double ZoomLevel() const { return m_fitting.ZoomLevel(); }
    void SetZoomLevel(double level) { m_fitting.SetZoomLevel(level); }
    // The program's entries of the page's menu.
    TContextCommands &Commands() { return m_commands; }
    // The answers to the page: its boxes, navigations, windows and downloads, under the kiosk's policies.
    TWindowPageHost &PageHost() { return m_pageHost; }

    // The page's reply to the last probe and the learned pixel ratio.
    const TPageScaler &Scaler() const { return m_fitting.Scaler(); }

  signals:
    // The browser exists, or a new page and view took the last ones' place (RecreateView); loads can go to it.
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
    const TpcConfigFlags &Config() const;

    QWebEngineProfile *m_profile = nullptr;
    TBridgePage *m_page = nullptr;
    TChromView *m_view = nullptr;
    QTimer m_tmLoadURL;
    bool m_clearHistoryAtLoad = false; // another item was loaded; its page is the history's first
    TFullScreenMode m_fullScreen{*this};
    TFullScreenKey m_fullScreenKey{*this};
    TpcItem *m_shownItem = nullptr;
    TpcMgr *m_mgr = nullptr;
    TExitGuard *m_exitGuard = nullptr;
    TPageDialogs *m_dialogs;
    bool m_statusPageShown = false; // the supervisor's status page, not the item's, is in the page
    TPageFitting m_fitting;
    TExpiredSessionStop m_sessionStop;
    TWindowPageHost m_pageHost;
    TContextCommands m_commands;
    int m_loadState = LoadStateIdle;
};
