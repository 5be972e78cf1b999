#include "BrowserWindow.h"

#include "BridgePage.h"
#include "ChromView.h"
#include "LoadOutcome.h"
#include "PageDialogs.h"
#include "RuntimeSetup.h"
#include "common/DebugPrint.h"
#include "common/DesignScale.h"
#include "common/MessageDialogs.h"
#include "items/Item.h"
#include "items/ItemManager.h"
#include "supervisor/RendererWatch.h"

#include <utility>

#include <QCloseEvent>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMenu>
#include <QWebEngineHistory>
#include <QWebEngineLoadingInfo>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineSettings>
#include <QWebEngineView>

namespace {

constexpr int LoadUrlDelayMs = 10;

// The data file's folder, which the program writes to anyway; none without a manager.
QString DataFolder(const TpcMgr *mgr)
{
    return mgr ? QFileInfo(mgr->DefaultDataPath()).absolutePath() : QString();
}

} // namespace

TfrmChrom::TfrmChrom(TpcMgr *mgr, QWidget *parent)
    : QMainWindow(parent), m_mgr(mgr), m_dialogs(new TPageDialogs(*this)),
      m_fitting(*this, m_fullScreen, Config(), DataFolder(mgr),
                [this] { return m_shownItem && !m_statusPageShown ? m_shownItem->Name : QString(); }),
      m_pageHost(*this, m_fullScreen, *m_dialogs, m_sessionStop),
      m_commands(*this, m_fullScreen, m_fitting, Config(), [this] { return m_shownItem; })
{
    connect(m_dialogs, &TPageDialogs::OpenChanged, this, &TfrmChrom::PageDialogChanged);
    connect(&m_sessionStop, &TExpiredSessionStop::SessionExpired, this, &TfrmChrom::SessionExpired);
    connect(&m_sessionStop, &TExpiredSessionStop::HeldLoadDue, this, &TfrmChrom::LoadShownItemPage);
    connect(&m_pageHost, &TWindowPageHost::RendererEnded, this, &TfrmChrom::RendererEnded);
    connect(&m_commands, &TContextCommands::FullScreenSwitchRequested, this, &TfrmChrom::ToggleFullScreen);
    connect(&m_commands, &TContextCommands::CloseRequested, this, &TfrmChrom::CloseItem);
    connect(&m_fullScreenKey, &TFullScreenKey::Pressed, this, &TfrmChrom::ToggleFullScreen);
    m_dialogs->SetPageAlive([this] {
        const qint64 pid = RendererPid();
        const std::optional<TThreadSample> thread = pid > 0 ? ReadMainThreadSample(pid) : std::nullopt;
        return thread && thread->State != 'Z' && thread->State != 'X';
    });
    setWindowTitle(QGuiApplication::applicationDisplayName()); // until an item gives its name
    resize(DesignPixels(*this, 851), DesignPixels(*this, 588));

    m_tmLoadURL.setSingleShot(true);
    m_tmLoadURL.setInterval(LoadUrlDelayMs);
    connect(&m_tmLoadURL, &QTimer::timeout, this, &TfrmChrom::LoadUrlTimer);

    // The browser comes into being after the window, as the engine's asynchronous creation did.
    QTimer::singleShot(0, this, &TfrmChrom::CreateBrowser);
}

TfrmChrom::~TfrmChrom()
{
    // Pages go before their profile, those held back for a page dialog too; the page's windows and the developer
    // tools go with their owners, which are members.
    delete m_dialogs;
    delete m_view;
    delete m_page;
}

void TfrmChrom::CreateBrowser()
{
    m_profile = CreateBrowserProfile(this);
    m_pageHost.SetProfile(*m_profile);
    CreatePage();
    ChromAfterCreated();
    emit BrowserCreated();
}

void TfrmChrom::CreatePage()
{
    m_page = new TBridgePage(m_profile, m_profile, &m_pageHost);
    // A failed load leaves the last page rather than the engine's error page; the supervisor shows its own.
    m_page->settings()->setAttribute(QWebEngineSettings::ErrorPageEnabled, false);
    m_view = new TChromView(this);
    connect(
        m_view, &TChromView::ContextMenuBuilt, this,
        [this](QMenu *menu) {
            m_commands.AppendTo(*menu);
            emit ContextMenuReady(menu);
        },
        Qt::DirectConnection);
    m_view->setPage(m_page);
    setCentralWidget(m_view);
    connect(m_page, &TBridgePage::Cef1JSRet, this, &TfrmChrom::Cef1JSRet);
    connect(m_page, &QWebEnginePage::loadFinished, this, &TfrmChrom::PageLoaded);
    m_fitting.Attach(*m_page, *m_view);
    connect(m_page, &QWebEnginePage::loadFinished, this, [this] {
        if (std::exchange(m_clearHistoryAtLoad, false))
            m_page->history()->clear(); // keeps only the new item's page
    });
    connect(m_page, &QWebEnginePage::loadingChanged, this, &TfrmChrom::LoadingChanged);
    // The old page's signals are cut at once when it is replaced: through the window, whose connections those are.
    connect(m_page, &QWebEnginePage::renderProcessTerminated, this,
            [this](QWebEnginePage::RenderProcessTerminationStatus status, int exitCode) {
                m_pageHost.RenderProcessEnded(status, exitCode);
            });
    connect(m_page, &QWebEnginePage::urlChanged, this, [this](const QUrl &url) { m_sessionStop.UrlChanged(url); });
    m_commands.Attach(*m_page);
}

void TfrmChrom::RecreateView()
{
    if (!m_page)
        return;
    m_dialogs->CloseAll();
    TBridgePage *old = m_page;
    old->disconnect(this);
    QWidget *oldView = takeCentralWidget();
    oldView->hide();
    // The new page has no stopped load to wait for; the supervisor loads the item's page into it.
    m_sessionStop.Reset();
    CreatePage();
    // A page dialog's loop may still run inside the old page's call into the window: it goes once that returned.
    m_dialogs->RunWhenClosed([oldView, old] {
        delete oldView;
        delete old;
    });
    m_loadState = LoadStateReady;
    emit BrowserCreated(); // who watches the page and its view watches the new ones
}

void TfrmChrom::LoadingChanged(const QWebEngineLoadingInfo &info)
{
    const bool started = info.status() == QWebEngineLoadingInfo::LoadStartedStatus;
    if (m_sessionStop.TakesLoadEnd(started) || started || m_statusPageShown)
        return; // the status page is the supervisor's own
    const TLoadOutcome outcome = ReadLoadOutcome(info);
    if (outcome.Outcome == TLoadOutcome::Loaded)
        emit ItemPageLoaded();
    else if (outcome.Outcome == TLoadOutcome::Failed)
        emit ItemPageFailed(outcome.Reason);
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
    if (m_sessionStop.HoldsLoad())
        return;
    m_loadState = LoadStateReady;
    const QUrl url(m_shownItem->PageURL());
    if (url.host().isEmpty()) {
        // Loading it would leave a white page for good; the item has no session to show.
        LogWarning(LogPage(), QStringLiteral("The item has no page address with a server; nothing is loaded"));
        return;
    }
    m_statusPageShown = false;
    m_fitting.PresetZoom(m_shownItem->Name);
    m_dialogs->CloseAll(); // the old page's boxes go with it
    m_dialogs->PageChanged();
    m_page->load(url);
}

void TfrmChrom::LoadItem(TpcItem &item)
{
    m_fitting.Reset();
    if (&item != m_shownItem && m_view) {
        // Another item starts afresh: 100 % (a project is fitted at its load end) and no way back to the last.
        m_view->setZoomFactor(1);
        m_clearHistoryAtLoad = true;
    }
    PresentItem(item);
    if (m_loadState != LoadStateIdle && m_page)
        LoadShownItemPage();
    else
        m_loadState = LoadStatePending;
}

void TfrmChrom::PresentItem(TpcItem &item)
{
    m_shownItem = &item;
    m_sessionStop.Watch(&item);
    setWindowTitle(item.Name);
    m_fullScreenKey.ItemShown(item);
    // Only from a normal window: a re-login must not drop a kiosk out of full screen.
    if (item.AutoFullScreen && !IsFullScreen())
        ToggleFullScreen();
    else if (!item.AutoFullScreen && IsFullScreen() && !isVisible())
        m_fullScreen.Leave(); // the last item's window was closed in full screen; this one opens as a window
}

void TfrmChrom::ShowStatusPage(const QString &html)
{
    if (!m_page)
        return;
    m_statusPageShown = true;
    m_fitting.Reset();
    m_view->setZoomFactor(1); // the status page sizes itself to the window
    m_dialogs->CloseAll();
    m_dialogs->PageChanged();
    m_page->setHtml(html);
}

qint64 TfrmChrom::RendererPid() const
{
    return m_page ? m_page->renderProcessPid() : 0;
}

void TfrmChrom::SendHeartbeat()
{
    if (!m_page)
        return;
    // Runs on the render process's main thread, as the page's scripts do: an endless script leaves it unanswered.
    QPointer<TfrmChrom> self(this);
    m_page->runJavaScript(QStringLiteral("1"), QWebEngineScript::ApplicationWorld, [self](const QVariant &answer) {
        if (self && answer.isValid())
            emit self->HeartbeatAnswered();
    });
}

QString TfrmChrom::CurrentAddress() const
{
    return m_page ? m_page->url().toString() : QString();
}

bool TfrmChrom::IsShown() const
{
    return isVisible();
}

void TfrmChrom::ShowView()
{
    BringToFront(*this); // run again while shown: to the front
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
    m_sessionStop.Watch(nullptr);
    close();
}

bool TfrmChrom::IsFullScreen() const
{
    return m_fullScreen.IsOn();
}

void TfrmChrom::ToggleFullScreen()
{
    if (m_fullScreen.IsOn() && m_exitGuard && !m_exitGuard->MayLeave())
        return;
    if (m_fullScreen.IsOn())
        m_fullScreen.Leave();
    else
        m_fullScreen.Enter();
}

void TfrmChrom::ReloadIgnoringCache()
{
    m_dialogs->CloseAll();
    if (m_page)
        m_page->triggerAction(QWebEnginePage::ReloadAndBypassCache);
}

bool TfrmChrom::PageDialogOpen() const
{
    return m_dialogs->IsOpen();
}

void TfrmChrom::NetworkChanged()
{
    if (isVisible())
        emit AddressesChanged();
}

void TfrmChrom::closeEvent(QCloseEvent *event)
{
    QMainWindow::closeEvent(event);
    if (event->isAccepted()) {
        m_dialogs->CloseAll();
        m_fullScreenKey.WindowClosed();
    }
}

void TfrmChrom::showEvent(QShowEvent *event)
{
    QMainWindow::showEvent(event);
    emit FormShown();
}

const TpcConfigFlags &TfrmChrom::Config() const
{
    static const TpcConfigFlags allOff;
    return m_mgr ? m_mgr->Config : allOff;
}
