// The browser window's answers to its page: dialogs, frames' navigations, new windows, downloads, and the end
// of its render process.
#include "BrowserWindow.h"

#include "PageDialogs.h"
#include "PagePolicy.h"
#include "PopupPolicy.h"
#include "common/DebugPrint.h"
#include "common/MessageDialogs.h"
#include "items/ItemManager.h"

#include <QFileInfo>
#include <QWebEngineDownloadRequest>
#include <QWebEngineView>

#include <algorithm>
#include <iterator>

void TfrmChrom::PageAlert(const QString &text)
{
    m_dialogs->Alert(text);
}

bool TfrmChrom::PageConfirm(const QString &text)
{
    return m_dialogs->Confirm(text);
}

QString TfrmChrom::PagePrompt(const QString &text)
{
    return m_dialogs->Prompt(text);
}

bool TfrmChrom::IsExpiredSessionPage(const QUrl &url) const
{
    return m_autoRelogin && m_shownItem && url.toString().contains(ExpiredSessionMarker);
}

bool TfrmChrom::AllowNavigation(const QUrl &url, bool isMainFrame)
{
    if (isMainFrame && m_pagePolicy && !m_pagePolicy->MayNavigateTo(url)) {
        LogWarning(LogKiosk(), QStringLiteral("The page went to an address outside the item's servers; dropped: ") +
                                   url.toDisplayString(QUrl::RemoveQuery));
        return false;
    }
    if (!IsExpiredSessionPage(url))
        return true;
    // Stopped before it loads: the old page stays on screen while the item logs in again. A new page for the main
    // frame waits until the stopped load has ended, else a quick login's load could meet that end on its way.
    if (isMainFrame) {
        m_expiredLoadStopping = true;
        m_expiredStopTimer.start(); // should the engine not report the stopped load, the new page loads all the same
    }
    emit SessionExpired();
    return false;
}

QWebEnginePage *TfrmChrom::CreatePopupPage()
{
    if (QWebEnginePage *caught = m_popupPolicy ? m_popupPolicy->CatchPopup(*m_profile) : nullptr)
        return caught;
    auto *view = new QWebEngineView();
    if (IsFullScreen())
        view->setWindowFlag(Qt::WindowStaysOnTopHint); // above the kiosk, which stays on top
    view->setAttribute(Qt::WA_DeleteOnClose);
    view->setAttribute(Qt::WA_QuitOnClose, false); // closing the browser window ends the program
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

bool TfrmChrom::MayChooseFiles()
{
    if (!m_pagePolicy || m_pagePolicy->MayUseFileDialogs())
        return true;
    LogWarning(LogKiosk(), QStringLiteral("A file field of the page asked for a file; no file browser over the kiosk"));
    return false;
}

void TfrmChrom::DownloadRequested(QWebEngineDownloadRequest *download)
{
    if (m_pagePolicy && !m_pagePolicy->MayUseFileDialogs()) {
        LogWarning(LogKiosk(), QStringLiteral("The page asked to download a file; refused over the kiosk: ") +
                                   BareFileName(download->suggestedFileName()));
        download->cancel();
        return;
    }
    QString path;
    if (!AskSaveFile(path, BareFileName(download->suggestedFileName()), this)) {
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
    m_dialogs->CloseAll(); // a dead page's boxes would present stale values as live
    static const char *const reasons[] = {"ended", "ended abnormally", "crashed", "was killed"};
    emit RendererEnded(QLatin1String(reasons[std::clamp(int(status), 0, int(std::size(reasons)) - 1)]), exitCode);
}
