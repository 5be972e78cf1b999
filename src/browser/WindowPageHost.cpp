/*
 * Answers what the engine asks on behalf of the window's page. Boxes go to the shared dialogs,
 * main-frame navigation passes the page policy before the expired-session stop, and popups and
 * downloads follow their policies where one is set. SetProfile has to run before a popup can be
 * created, since popup pages are made from that profile.
 */
#include "WindowPageHost.h"

#include "ExpiredSessionStop.h"
#include "FullScreenMode.h"
#include "PageDialogs.h"
#include "PagePolicy.h"
#include "PopupPolicy.h"
#include "common/DebugPrint.h"
#include "common/MessageDialogs.h"

#include <QFileInfo>
#include <QWebEngineDownloadRequest>
#include <QWebEngineProfile>
#include <QWebEngineView>

#include <algorithm>
#include <iterator>

TWindowPageHost::TWindowPageHost(QWidget &window, const TFullScreenMode &fullScreen, TPageDialogs &dialogs,
                                 TExpiredSessionStop &sessionStop)
    : m_window(window), m_fullScreen(fullScreen), m_dialogs(dialogs), m_sessionStop(sessionStop)
{
}

TWindowPageHost::~TWindowPageHost()
{
    // Popups() returns a separate list, so the guarded pointers in m_popups may turn null during
    // the loop. Each page is a child of its view and goes with it, as the engine needs pages gone
    // before their profile.
    for (QWebEngineView *popup : Popups())
        delete popup;
}

void TWindowPageHost::SetProfile(QWebEngineProfile &profile)
{
    m_profile = &profile;
    connect(&profile, &QWebEngineProfile::downloadRequested, this, &TWindowPageHost::DownloadRequested);
}

void TWindowPageHost::PageAlert(const QString &text)
{
    m_dialogs.Alert(text);
}

bool TWindowPageHost::PageConfirm(const QString &text)
{
    return m_dialogs.Confirm(text);
}

QString TWindowPageHost::PagePrompt(const QString &text)
{
    return m_dialogs.Prompt(text);
}

bool TWindowPageHost::AllowNavigation(const QUrl &url, bool isMainFrame)
{
    // The policy judges main frames only; sub-frames go straight to the session stop. An address
    // refused here never reaches that stop.
    if (isMainFrame && m_pagePolicy && !m_pagePolicy->MayNavigateTo(url)) {
        LogWarning(LogKiosk(), QStringLiteral("The page went to an address outside the item's servers; dropped: ") +
                                   url.toDisplayString(QUrl::RemoveQuery));
        return false;
    }
    return !m_sessionStop.Stops(url, isMainFrame);
}

QWebEnginePage *TWindowPageHost::CreatePopupPage()
{
    // A caught page is handed to the engine without a view, so it does not count among Popups().
    if (QWebEnginePage *caught = m_popupPolicy ? m_popupPolicy->CatchPopup(*m_profile) : nullptr)
        return caught;
    auto *view = new QWebEngineView();
    if (m_fullScreen.IsOn())
        view->setWindowFlag(Qt::WindowStaysOnTopHint); // above the kiosk, which stays on top
    // Closing deletes the view and with it the page, whether the person closes the window or the
    // page does through windowCloseRequested.
    view->setAttribute(Qt::WA_DeleteOnClose);
    view->setAttribute(Qt::WA_QuitOnClose, false); // closing the browser window ends the program
    auto *page = new TBridgePage(m_profile, view);
    view->setPage(page);
    connect(page, &QWebEnginePage::windowCloseRequested, view, &QWidget::close);
    view->resize(m_window.size());
    view->show();
    m_popups << view;
    return page;
}

QList<QWebEngineView *> TWindowPageHost::Popups() const
{
    QList<QWebEngineView *> open;
    for (const QPointer<QWebEngineView> &popup : m_popups) {
        // Closed windows leave null entries in m_popups, which are skipped here.
        if (popup)
            open << popup.data();
    }
    return open;
}

bool TWindowPageHost::MayChooseFiles()
{
    if (!m_pagePolicy || m_pagePolicy->MayUseFileDialogs())
        return true;
    LogWarning(LogKiosk(), QStringLiteral("A file field of the page asked for a file; no file browser over the kiosk"));
    return false;
}

void TWindowPageHost::DownloadRequested(QWebEngineDownloadRequest *download)
{
    if (m_pagePolicy && !m_pagePolicy->MayUseFileDialogs()) {
        LogWarning(LogKiosk(), QStringLiteral("The page asked to download a file; refused over the kiosk: ") +
                                   BareFileName(download->suggestedFileName()));
        download->cancel();
        return;
    }
    QString path;
    if (!AskSaveFile(path, BareFileName(download->suggestedFileName()), &m_window)) {
        download->cancel();
        return;
    }
    // The engine takes folder and file name separately, and both must be set before accept(),
    // which starts the transfer.
    const QFileInfo target(path);
    download->setDownloadDirectory(target.absolutePath());
    download->setDownloadFileName(target.fileName());
    download->accept();
}

void TWindowPageHost::RenderProcessEnded(QWebEnginePage::RenderProcessTerminationStatus status, int exitCode)
{
    m_dialogs.CloseAll(); // a dead page's boxes would present stale values as live
    static const char *const reasons[] = {"ended", "ended abnormally", "crashed", "was killed"};
    // The texts stand in the order of Qt's status values, 0 for a normal end to 3 for killed. The
    // clamp keeps an unexpected value inside the array: 4 would read as "was killed".
    emit RendererEnded(QLatin1String(reasons[std::clamp(int(status), 0, int(std::size(reasons)) - 1)]), exitCode);
}
