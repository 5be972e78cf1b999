#pragma once

#include <QString>

class QObject;
class QWebEngineProfile;

// The user agent the service's pages expect.
inline const QString BrowserUserAgent = QStringLiteral(
    "Mozilla/5.0 (Windows NT 6.1) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/81.0.4044.138 Lumiface/2.1");

// Engine switches without a Qt setting (the benchmarks give Chromium the same). A page hidden while the display is
// dark keeps its timers' pace, so that its data stay live.
inline constexpr const char *BrowserEngineSwitches[] = {
    "--disable-gpu",
    "--disable-features=SameSiteByDefaultCookies,IntensiveWakeUpThrottling",
    "--disable-background-timer-throttling",
    "--lang=zh-CN",
};

// Prepares the browser engine before the application object exists: checks that its helper process and resources
// are there and adds the engine switches that have no Qt setting. False when the engine cannot start; the
// program then ends with exit code 0 before any window, as the desktop runtime did.
bool PrepareBrowserRuntime();

// An off-the-record profile (nothing kept on disk) with the user agent, "zh-CN", media without a user gesture and
// the page bridge; owned by parent.
QWebEngineProfile *CreateBrowserProfile(QObject *parent);

// The private console prefix by which the bridge script hands a value to the window.
inline const QString BridgeMessagePrefix = QStringLiteral("\u0001Cef1JSRet\u0001");
// The private console message by which the bridge script reports that a sub-frame finished loading.
inline const QString FrameLoadEndMessage = QStringLiteral("\u0001LoadEnd\u0001");
