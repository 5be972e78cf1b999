#include "BrowserWindow.h"

#include "BridgePage.h"
#include "ChromView.h"
#include "DebugPrint.h"
#include "DesignScale.h"
#include "HotKey.h"
#include "Item.h"
#include "ItemManager.h"
#include "MessageDialogs.h"
#include "NetChangeNotifier.h"
#include "RuntimeSetup.h"

#include <utility>

#include <QFileInfo>
#include <QGuiApplication>
#include <QLocale>
#include <QMenu>
#include <QResizeEvent>
#include <QScreen>
#include <QWebEngineDownloadRequest>
#include <QWebEngineProfile>
#include <QWebEngineView>
#include <QWindow>

#include <algorithm>
#include <cmath>
#include <iterator>

#include <pthread.h>

namespace {

constexpr int NetChangeDelayMs = 1500;
constexpr int LoadUrlDelayMs = 10;
// A page that crashes again at once is reloaded no more often than this.
constexpr qint64 RecoveryGapMs = 5000;
const QString ResizeLogPath = QStringLiteral("ResizeLog.txt");
// The service's error page for an expired login.
const QString ExpiredSessionMarker = QStringLiteral("/wexerror?WexCode=8&");

} // namespace

int ReadScreenDpi()
{
    static const int dpi = [] {
        const QScreen *screen = QGuiApplication::primaryScreen();
        return screen ? qRound(screen->logicalDotsPerInchX()) : 96;
    }();
    return dpi;
}

TfrmChrom::TfrmChrom(TpcMgr *mgr, QWidget *parent) : QMainWindow(parent), m_mgr(mgr), m_resizeLog(ResizeLogPath)
{
    pthread_setname_np(pthread_self(), "QuvDesk_RUN");
    setWindowTitle(QStringLiteral("frmChrom"));
    ReadScreenDpi();
    resize(DesignPixels(*this, 851), DesignPixels(*this, 588));

    m_tmLoadURL.setSingleShot(true);
    m_tmLoadURL.setInterval(LoadUrlDelayMs);
    connect(&m_tmLoadURL, &QTimer::timeout, this, &TfrmChrom::LoadUrlTimer);
    m_timer1.setSingleShot(true);
    connect(&m_timer1, &QTimer::timeout, this, &TfrmChrom::Timer1Timer);
    m_tmRecover.setSingleShot(true);
    m_tmRecover.setTimerType(Qt::PreciseTimer); // a coarse timer may fire the 5 s gap early
    connect(&m_tmRecover, &QTimer::timeout, this, &TfrmChrom::RecoverPage);

    m_hotKey = new THotKey(this);
    connect(m_hotKey, &THotKey::Activated, this, [this] {
        if (isVisible())
            ToggleFullScreen();
    });

    // The browser comes into being after the window, as the engine's asynchronous creation did.
    QTimer::singleShot(0, this, &TfrmChrom::CreateBrowser);

    QPointer<TfrmChrom> self(this);
    StartNetChangeNotify(
        [self] {
            QMetaObject::invokeMethod(
                self,
                [self] {
                    if (self)
                        self->NetworkChanged();
                },
                Qt::QueuedConnection);
        },
        NetChangeDelayMs);
}

TfrmChrom::~TfrmChrom()
{
    m_hotKey->Unregister();
    // Pages go before their profile.
    for (QWebEngineView *popup : Popups())
        delete popup;
    delete m_devTools;
    delete m_view;
    delete m_page;
}

void TfrmChrom::CreateBrowser()
{
    m_profile = CreateBrowserProfile(this);
    m_page = new TBridgePage(m_profile, m_profile, this);
    m_view = new TChromView(this);
    connect(
        m_view, &TChromView::ContextMenuBuilt, this, [this](QMenu *menu) { AppendContextCommands(*menu); },
        Qt::DirectConnection);
    m_view->setPage(m_page);
    setCentralWidget(m_view);
    connect(m_page, &TBridgePage::Cef1JSRet, this, &TfrmChrom::Cef1JSRet);
    connect(m_page, &QWebEnginePage::loadFinished, this, &TfrmChrom::PageLoaded);
    // Every load end, of the page or of one of its frames, asks the page for its design again.
    connect(m_page, &QWebEnginePage::loadFinished, this, &TfrmChrom::ProbePage);
    connect(m_page, &QWebEnginePage::loadFinished, this, [this] {
        if (std::exchange(m_reloadAfterErrorPage, false))
            m_timer1.start(1);
    });
    connect(m_page, &TBridgePage::FrameLoadEnd, this, &TfrmChrom::ProbePage);
    connect(m_page, &TBridgePage::Cef1JSRet, this, &TfrmChrom::ProbeReplied);
    connect(m_page, &QWebEnginePage::urlChanged, this, [this](const QUrl &url) { AddressChanged(url, true); });
    connect(m_page, &QWebEnginePage::renderProcessTerminated, this, &TfrmChrom::RenderProcessEnded);
    connect(m_profile, &QWebEngineProfile::downloadRequested, this, &TfrmChrom::DownloadRequested);
    ChromAfterCreated();
    emit BrowserCreated();
}

void TfrmChrom::ChromAfterCreated()
{
    if (m_loadState == LoadStateIdle)
        m_loadState = LoadStateReady;
    else if (m_loadState == LoadStatePending && m_shownItem)
        m_tmLoadURL.start();
}

void TfrmChrom::LoadUrlTimer()
{
    m_tmLoadURL.stop();
    if (m_loadState == LoadStatePending)
        LoadShownItemPage();
}

void TfrmChrom::LoadShownItemPage()
{
    m_page->load(QUrl(m_shownItem->PageURL()));
    m_loadState = LoadStateReady;
}

void TfrmChrom::LoadItem(TpcItem &item)
{
    m_scaler.ResetGuiInfo();
    m_shownItem = &item;
    m_itemType = item.Type;
    m_autoRelogin = item.AutoKeepLog && m_itemType == ItemTypeLumiface;
    setWindowTitle(item.Name);
    if (item.SwitchFullScreen && m_hotKeyState == HotKeyNone) {
        if (m_hotKey->Register()) {
            m_hotKeyState = HotKeyRegistered;
        } else {
            m_hotKeyState = HotKeyFailed;
            ShowInfo(QStringLiteral("无法注册F11快捷键!"), this);
        }
    }
    // Only from a normal window: a re-login must not drop a kiosk out of full screen.
    if (item.AutoFullScreen && !IsFullScreen())
        ToggleFullScreen();
    if (m_loadState != LoadStateIdle && m_page)
        LoadShownItemPage();
    else
        m_loadState = LoadStatePending;
}

bool TfrmChrom::IsShown() const
{
    return isVisible();
}

void TfrmChrom::ShowView()
{
    show();
}

void TfrmChrom::ShowRunError(const QString &text)
{
    ShowError(text, this);
}

void TfrmChrom::CloseItem()
{
    if (m_exitGuard && !m_exitGuard->MayLeave())
        return;
    if (IsFullScreen())
        ToggleFullScreen();
    m_shownItem = nullptr;
    close();
}

bool TfrmChrom::IsFullScreen() const
{
    return m_fullScreen;
}

void TfrmChrom::ToggleFullScreen()
{
    if (m_fullScreen && m_exitGuard && !m_exitGuard->MayLeave())
        return;
    QWindow *handle = windowHandle();
    if (!m_fullScreen) {
        m_savedWindowState = windowState();
        if (m_savedWindowState & Qt::WindowMaximized)
            setWindowState(Qt::WindowNoState);
        m_normalGeometry = geometry();
        m_fullScreen = true;
        // Flags go on the native window: changing them on the widget would hide and re-create it.
        if (handle)
            handle->setFlags(handle->flags() | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
        else
            setWindowFlags(windowFlags() | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
        if (const QScreen *target = screen())
            setGeometry(target->geometry()); // without a window manager nothing else would resize it
        setWindowState(Qt::WindowFullScreen);
    } else {
        m_fullScreen = false;
        if (handle)
            handle->setFlags(handle->flags() & ~(Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint));
        else
            setWindowFlags(windowFlags() & ~(Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint));
        setWindowState(Qt::WindowNoState);
        setGeometry(m_normalGeometry);
        if (m_savedWindowState & Qt::WindowMaximized)
            setWindowState(Qt::WindowMaximized);
    }
}

void TfrmChrom::SetOnTop(bool onTop)
{
    if (QWindow *handle = windowHandle())
        handle->setFlag(Qt::WindowStaysOnTopHint, onTop);
}

TfrmChrom::TModalOverFullScreen::TModalOverFullScreen(TfrmChrom &window)
    : m_window(window), m_dropped(window.IsFullScreen())
{
    if (m_dropped)
        m_window.SetOnTop(false);
}

TfrmChrom::TModalOverFullScreen::~TModalOverFullScreen()
{
    if (m_dropped && m_window.IsFullScreen())
        m_window.SetOnTop(true);
}

void TfrmChrom::ReloadIgnoringCache()
{
    if (m_page)
        m_page->triggerAction(QWebEnginePage::ReloadAndBypassCache);
}

void TfrmChrom::NetworkChanged()
{
    if (isVisible())
        ReloadIgnoringCache();
}

void TfrmChrom::showEvent(QShowEvent *event)
{
    QMainWindow::showEvent(event);
    emit FormShown();
}

void TfrmChrom::resizeEvent(QResizeEvent *event)
{
    QMainWindow::resizeEvent(event);
    FitPage(width(), height());
}

const TpcConfigFlags &TfrmChrom::Config() const
{
    static const TpcConfigFlags allOff;
    return m_mgr ? m_mgr->Config : allOff;
}

void TfrmChrom::ProbePage()
{
    m_page->runJavaScript(BuildPageProbe(m_view->width(), m_view->height()));
}

void TfrmChrom::ProbeReplied(const QString &text)
{
    // Pages may pass anything to Cef1Ext.JSRet; only the probe's answer counts.
    const std::optional<TGuiInfo> info = ParseProbeReply(text);
    if (!info)
        return;
    m_scaler.StoreGuiInfo(info->GuiWidth, info->GuiHeight, info->GuiMode, info->ViewWidth, info->ViewHeight, width());
    FitPage(width(), height());
}

void TfrmChrom::FitPage(int clientWidth, int clientHeight)
{
    const std::optional<TPageFit> fit = m_scaler.FitPage(clientWidth, clientHeight, Config().CfgForceScaleMode != 0);
    if (!fit)
        return;
    SetZoomLevel(fit->ZoomLevel);
    if (Config().CfgLogResize) {
        m_resizeLog.Append(QString::asprintf("DPI=%d,WinWH=(%d,%d),FS=%d,%s,ZPer=%.2lf,ZLevel=%.3lf", ReadScreenDpi(),
                                             clientWidth - 1, clientHeight - 1, IsFullScreen() ? 1 : 0,
                                             qPrintable(m_scaler.DescribeGuiInfo()), fit->Percent, fit->ZoomLevel));
    }
}

double TfrmChrom::ZoomLevel() const
{
    return m_view ? std::log(m_view->zoomFactor()) / std::log(1.2) : 0;
}

void TfrmChrom::SetZoomLevel(double level)
{
    if (m_view)
        m_view->setZoomFactor(ZoomLevelToPercent(level) / 100);
}

void TfrmChrom::AppendContextCommands(QMenu &menu)
{
    const auto add = [this, &menu](int id, const QString &caption) {
        QAction *action = menu.addAction(caption);
        action->setData(id); // lets a lockdown tell the program's entries from the engine's
        connect(action, &QAction::triggered, this, [this, id] { ContextMenuCommand(id); });
    };
    if (m_shownItem && m_shownItem->UseZoom) {
        if (m_shownItem->Type == ItemTypeLumiface)
            add(CMD_AUTO_FIT, QStringLiteral("自适应缩放"));
        else
            add(CMD_ZOOM_RESET, QStringLiteral("缩放还原"));
        add(CMD_ZOOM_IN, QStringLiteral("放大"));
        add(CMD_ZOOM_OUT, QStringLiteral("缩小"));
        add(CMD_ZOOM_PERCENT, QStringLiteral("缩放到百分比..."));
        menu.addSeparator();
    }
    add(CMD_FORCE_RELOAD, QStringLiteral("强制刷新"));
    if (IsFullScreen())
        add(CMD_LEAVE_FULLSCREEN, QStringLiteral("退出全屏"));
    else
        add(CMD_ENTER_FULLSCREEN, QStringLiteral("全屏模式"));
    add(CMD_CLOSE, QStringLiteral("关闭"));
    if (Config().CfgDevMode) {
        menu.addSeparator();
        add(CMD_DEVTOOLS, QStringLiteral("DevTools"));
        add(CMD_TEST_OPEN_URL, QStringLiteral("TestOpenURL"));
    }
}

void TfrmChrom::ContextMenuCommand(int id)
{
    switch (id) {
    case CMD_FORCE_RELOAD:
        ReloadIgnoringCache();
        break;
    case CMD_ENTER_FULLSCREEN:
        if (!IsFullScreen())
            ToggleFullScreen();
        break;
    case CMD_LEAVE_FULLSCREEN:
        if (IsFullScreen())
            ToggleFullScreen();
        break;
    case CMD_CLOSE:
        CloseItem();
        break;
    case CMD_DEVTOOLS:
        ShowDevTools();
        break;
    case CMD_AUTO_FIT:
        FitPage(width(), height());
        break;
    case CMD_ZOOM_IN:
        SetZoomLevel(ZoomLevel() + 1);
        break;
    case CMD_ZOOM_OUT:
        SetZoomLevel(ZoomLevel() - 1);
        break;
    case CMD_ZOOM_PERCENT:
        ZoomToTypedPercent();
        break;
    case CMD_ZOOM_RESET:
        if (m_view)
            m_view->setZoomFactor(1);
        break;
    case CMD_TEST_OPEN_URL:
        OpenTypedUrl();
        break;
    default:
        break;
    }
}

void TfrmChrom::ZoomToTypedPercent()
{
    if (!m_view)
        return;
    QString text = QString::asprintf("%.1lf", m_view->zoomFactor() * 100);
    {
        TModalOverFullScreen modal(*this);
        if (!AskText(text, QStringLiteral("请输入缩放百分比"), this))
            text.clear();
    }
    bool ok = false;
    const double percent = QLocale().toDouble(text, &ok);
    if (ok)
        m_view->setZoomFactor(percent / 100);
}

void TfrmChrom::OpenTypedUrl()
{
    QString text;
    {
        TModalOverFullScreen modal(*this);
        if (!AskText(text, QStringLiteral("请输入需要打开的网址"), this))
            text.clear();
    }
    if (!text.isEmpty() && m_page)
        m_page->load(QUrl(text));
}

void TfrmChrom::ShowDevTools()
{
    if (!m_page)
        return;
    if (!m_devTools) {
        m_devTools = new QWebEngineView();
        m_devTools->setAttribute(Qt::WA_DeleteOnClose);
        m_devTools->setWindowTitle(QStringLiteral("DevTools"));
        m_devTools->resize(900, 600);
        auto *toolsPage = new QWebEnginePage(m_profile, m_devTools);
        m_devTools->setPage(toolsPage);
        m_page->setDevToolsPage(toolsPage);
    }
    m_devTools->show();
    m_devTools->raise();
}

void TfrmChrom::PageAlert(const QString &text)
{
    TModalOverFullScreen modal(*this);
    ShowInfo(text, this);
}

bool TfrmChrom::PageConfirm(const QString &text)
{
    TModalOverFullScreen modal(*this);
    return AskOkCancel(text, this);
}

QString TfrmChrom::PagePrompt(const QString &text)
{
    TModalOverFullScreen modal(*this);
    QString value;
    if (!AskText(value, text, this))
        value.clear();
    return value;
}

void TfrmChrom::FrameNavigates(const QUrl &url)
{
    AddressChanged(url, false);
}

QWebEnginePage *TfrmChrom::CreatePopupPage()
{
    auto *view = new QWebEngineView();
    view->setAttribute(Qt::WA_DeleteOnClose);
    auto *page = new TBridgePage(m_profile, view);
    view->setPage(page);
    connect(page, &QWebEnginePage::windowCloseRequested, view, &QWidget::close);
    view->resize(size());
    view->show();
    m_popups << view;
    return page;
}

QList<QWebEngineView *> TfrmChrom::Popups() const
{
    QList<QWebEngineView *> open;
    for (const QPointer<QWebEngineView> &popup : m_popups) {
        if (popup)
            open << popup.data();
    }
    return open;
}

void TfrmChrom::AddressChanged(const QUrl &url, bool mainFrame)
{
    if (!m_autoRelogin || !m_shownItem || !m_mgr || !url.toString().contains(ExpiredSessionMarker))
        return;
    m_shownItem->ResetSession();
    if (!m_shownItem->Login(m_mgr->HttpCache))
        return; // the error page stays until the operator acts
    // An error page in the main frame is left to end loading first: a load started while it still loads would
    // end without the engine reporting its load end, and so without a fit. A frame's error page does not hold
    // the main frame.
    if (mainFrame)
        m_reloadAfterErrorPage = true;
    else
        m_timer1.start(1);
}

void TfrmChrom::Timer1Timer()
{
    m_timer1.stop();
    if (m_shownItem)
        LoadItem(*m_shownItem);
}

void TfrmChrom::DownloadRequested(QWebEngineDownloadRequest *download)
{
    QString path;
    bool chosen = false;
    {
        TModalOverFullScreen modal(*this);
        chosen = AskSaveFile(path, BareFileName(download->suggestedFileName()), this);
    }
    if (!chosen) {
        download->cancel();
        return;
    }
    const QFileInfo target(path);
    download->setDownloadDirectory(target.absolutePath());
    download->setDownloadFileName(target.fileName());
    download->accept();
}

void TfrmChrom::RenderProcessEnded(QWebEnginePage::RenderProcessTerminationStatus status, int exitCode)
{
    static const char *const reasons[] = {"ended", "ended abnormally", "crashed", "was killed"};
    const int reason = std::clamp(int(status), 0, int(std::size(reasons)) - 1);
    const qint64 wait =
        m_lastRecovery.isValid() ? std::max<qint64>(0, RecoveryGapMs - m_lastRecovery.elapsed()) : qint64(0);
    DebugPrint(QStringLiteral("The page's render process %1 (exit code %2); reloading the page in %3 ms")
                   .arg(QLatin1String(reasons[reason]))
                   .arg(exitCode)
                   .arg(wait));
    if (!m_tmRecover.isActive())
        m_tmRecover.start(int(wait));
}

void TfrmChrom::RecoverPage()
{
    m_lastRecovery.start();
    if (m_shownItem && m_page)
        m_page->load(QUrl(m_shownItem->PageURL()));
}
