/*
 * Handles windows the page opens in full screen by catching their address and loading it in the
 * shown page. CatchPopup hands out a page that refuses to load, its first main-frame navigation
 * emits Caught, and TFullScreenPopups loads or drops the address after asking IsOnServer.
 */
#include "FullScreenPopups.h"

#include "browser/BrowserWindow.h"
#include "common/DebugPrint.h"
#include "items/ConfigFlags.h"
#include "items/Item.h"

bool TPopupCatcher::acceptNavigationRequest(const QUrl &url, NavigationType, bool isMainFrame)
{
    if (!isMainFrame || m_caught)
        return false;
    m_caught = true;
    emit Caught(url);
    // Deferred, since the object is still inside its own call here.
    deleteLater();
    return false;
}

TFullScreenPopups::TFullScreenPopups(TfrmChrom &window, const TpcConfigFlags &config)
    : QObject(&window), m_window(window), m_config(config)
{
}

QWebEnginePage *TFullScreenPopups::CatchPopup(QWebEngineProfile &profile)
{
    if (!m_window.IsFullScreen() || m_config.CfgDevMode)
        return nullptr;
    auto *catcher = new TPopupCatcher(&profile, this);
    connect(catcher, &TPopupCatcher::Caught, this, &TFullScreenPopups::Caught);
    return catcher;
}

void TFullScreenPopups::Caught(const QUrl &url)
{
    const TpcItem *item = m_window.ShownItem();
    // Without an item the server address is empty and so invalid, and IsOnServer then refuses the
    // popup.
    const QUrl server(item ? item->Session().PageServer : QString());
    QWebEnginePage *page = m_window.Browser() ? m_window.Browser()->page() : nullptr;
    if (page && IsOnServer(url, server)) {
        LogInfo(LogKiosk(),
                QStringLiteral("The page opened a window in full screen; its address is loaded in the page: ") +
                    url.toDisplayString(QUrl::RemoveQuery));
        page->load(url);
    } else {
        LogWarning(LogKiosk(), QStringLiteral("The page opened a window in full screen for another server; dropped: ") +
                                   url.toDisplayString(QUrl::RemoveQuery));
    }
}

bool IsOnServer(const QUrl &url, const QUrl &server)
{
    // A missing port takes the scheme's default, so an https address without one matches the same
    // host with 443, while http and https on one host never match.
    return url.isValid() && server.isValid() && url.scheme().compare(server.scheme(), Qt::CaseInsensitive) == 0 &&
           url.host().compare(server.host(), Qt::CaseInsensitive) == 0 &&
           url.port(url.scheme() == QLatin1String("https") ? 443 : 80) ==
               server.port(server.scheme() == QLatin1String("https") ? 443 : 80);
}
