#include "BridgePage.h"

#include "RuntimeSetup.h"

TBridgePage::TBridgePage(QWebEngineProfile *profile, QObject *parent) : QWebEnginePage(profile, parent) {}

void TBridgePage::javaScriptConsoleMessage(JavaScriptConsoleMessageLevel, const QString &message, int, const QString &)
{
    if (message.startsWith(BridgeMessagePrefix))
        emit Cef1JSRet(message.mid(BridgeMessagePrefix.size()));
    else if (message == FrameLoadEndMessage)
        emit FrameLoadEnd();
}
