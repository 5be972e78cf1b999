/*
 * Catches the first main-frame address a popup page is sent to without loading it, and compares
 * two addresses by scheme, host and port.
 */
#include "PopupPolicy.h"

bool TPopupCatcher::acceptNavigationRequest(const QUrl &url, NavigationType, bool isMainFrame)
{
    if (!isMainFrame || m_caught)
        return false;
    m_caught = true;
    emit Caught(url);
    // Deletion waits for the event loop, because the engine is still calling into this page.
    deleteLater();
    return false;
}

bool IsOnServer(const QUrl &url, const QUrl &server)
{
    // A missing port counts as the scheme's default: https without a port equals https on 443.
    return url.isValid() && server.isValid() && url.scheme().compare(server.scheme(), Qt::CaseInsensitive) == 0 &&
           url.host().compare(server.host(), Qt::CaseInsensitive) == 0 &&
           url.port(url.scheme() == QLatin1String("https") ? 443 : 80) ==
               server.port(server.scheme() == QLatin1String("https") ? 443 : 80);
}
