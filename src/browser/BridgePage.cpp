/*
 * Routes what the web engine asks of a page to the window showing it, and turns marked console
 * messages into signals. With a host, dialogs and new windows are answered by it alone, while
 * navigation and file choosing go on to the engine once it agrees. Without one the engine's
 * handling applies, except that new windows are refused.
 */
#include "BridgePage.h"

#include "RuntimeSetup.h"

// The host is kept as a plain pointer and not owned, so it has to outlive every callback of the
// page.
TBridgePage::TBridgePage(QWebEngineProfile *profile, QObject *parent, TPageHost *host)
    : QWebEnginePage(profile, parent), m_host(host)
{
}

void TBridgePage::javaScriptConsoleMessage(JavaScriptConsoleMessageLevel, const QString &message, int, const QString &)
{
    // The console is the channel from the frames' scripts: a prefixed message is passed on without
    // its prefix, the load-end message must match exactly, and other output is dropped.
    if (message.startsWith(BridgeMessagePrefix))
        emit Cef1JSRet(message.mid(BridgeMessagePrefix.size()));
    else if (message == FrameLoadEndMessage)
        emit FrameLoadEnd();
}

void TBridgePage::javaScriptAlert(const QUrl &securityOrigin, const QString &msg)
{
    if (m_host)
        m_host->PageAlert(msg);
    else
        QWebEnginePage::javaScriptAlert(securityOrigin, msg);
}

bool TBridgePage::javaScriptConfirm(const QUrl &securityOrigin, const QString &msg)
{
    return m_host ? m_host->PageConfirm(msg) : QWebEnginePage::javaScriptConfirm(securityOrigin, msg);
}

bool TBridgePage::javaScriptPrompt(const QUrl &securityOrigin, const QString &msg, const QString &defaultValue,
                                   QString *result)
{
    if (!m_host)
        return QWebEnginePage::javaScriptPrompt(securityOrigin, msg, defaultValue, result);
    // Never the page's default text, and "" rather than null after Cancel.
    *result = m_host->PagePrompt(msg);
    return true;
}

bool TBridgePage::acceptNavigationRequest(const QUrl &url, NavigationType type, bool isMainFrame)
{
    if (m_host && !m_host->AllowNavigation(url, isMainFrame))
        return false;
    return QWebEnginePage::acceptNavigationRequest(url, type, isMainFrame);
}

QWebEnginePage *TBridgePage::createWindow(WebWindowType)
{
    return m_host ? m_host->CreatePopupPage() : nullptr;
}

QStringList TBridgePage::chooseFiles(FileSelectionMode mode, const QStringList &oldFiles,
                                     const QStringList &acceptedMimeTypes)
{
    if (m_host && !m_host->MayChooseFiles())
        return {};
    return QWebEnginePage::chooseFiles(mode, oldFiles, acceptedMimeTypes);
}
