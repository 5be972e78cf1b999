#include "RuntimeSetup.h"

#include "common/DebugPrint.h"

#include <QFile>
#include <QFileInfo>
#include <QLibraryInfo>
#include <QQuickWindow>
#include <QSGRendererInterface>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineSettings>

namespace {

QString EnvPath(const char *name, const QString &fallback)
{
    const QByteArray value = qgetenv(name);
    return value.isEmpty() ? fallback : QString::fromLocal8Bit(value);
}

bool EngineFilesPresent()
{
    const QString process =
        EnvPath("QTWEBENGINEPROCESS_PATH",
                QLibraryInfo::path(QLibraryInfo::LibraryExecutablesPath) + QStringLiteral("/QtWebEngineProcess"));
    const QString resources = EnvPath("QTWEBENGINE_RESOURCES_PATH",
                                      QLibraryInfo::path(QLibraryInfo::DataPath) + QStringLiteral("/resources"));
    const QFileInfo processInfo(process);
    if (!processInfo.isFile() || !processInfo.isExecutable()) {
        LogWarning(LogGeneral(), QStringLiteral("browser engine helper missing: ") + process);
        return false;
    }
    if (!QFileInfo(resources + QStringLiteral("/qtwebengine_resources.pak")).isFile()) {
        LogWarning(LogGeneral(), QStringLiteral("browser engine resources missing: ") + resources);
        return false;
    }
    return true;
}

QString BridgeScriptSource()
{
    QFile file(QStringLiteral(":/browser/bridge.js"));
    file.open(QIODevice::ReadOnly);
    return QString::fromUtf8(file.readAll());
}

} // namespace

bool PrepareBrowserRuntime()
{
    if (!EngineFilesPresent())
        return false;
    QByteArray flags = qgetenv("QTWEBENGINE_CHROMIUM_FLAGS");
    // With QTWEBENGINE_CHROMIUM_FLAGS set, Qt drops switches given on the command line, so they go into it.
    for (const char *engineSwitch : BrowserEngineSwitches) {
        if (!flags.contains(engineSwitch))
            flags += (flags.isEmpty() ? "" : " ") + QByteArray(engineSwitch);
    }
    qputenv("QTWEBENGINE_CHROMIUM_FLAGS", flags);
    // The engine draws its frames in software (--disable-gpu). Qt Quick's OpenGL path would copy each whole frame
    // into a texture and draw it again, without a GPU through llvmpipe: five times the CPU of chromium showing the
    // same page. Qt Quick's software renderer hands the frame to the window as it is. QT_QUICK_BACKEND still
    // chooses another renderer.
    if (qEnvironmentVariableIsEmpty("QT_QUICK_BACKEND"))
        QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    return true;
}

QWebEngineProfile *CreateBrowserProfile(QObject *parent)
{
    auto *profile = new QWebEngineProfile(parent); // no storage name: off the record
    profile->setHttpUserAgent(BrowserUserAgent);
    profile->setHttpAcceptLanguage(QStringLiteral("zh-CN"));
    profile->setHttpCacheType(QWebEngineProfile::MemoryHttpCache);
    profile->settings()->setAttribute(QWebEngineSettings::PlaybackRequiresUserGesture, false);

    QWebEngineScript bridge;
    bridge.setName(QStringLiteral("Cef1Ext"));
    bridge.setSourceCode(BridgeScriptSource());
    bridge.setInjectionPoint(QWebEngineScript::DocumentCreation);
    bridge.setWorldId(QWebEngineScript::MainWorld);
    bridge.setRunsOnSubFrames(true);
    profile->scripts()->insert(bridge);
    return profile;
}
