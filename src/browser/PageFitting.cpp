#include "PageFitting.h"

#include "BridgePage.h"
#include "FullScreenMode.h"
#include "common/MessageDialogs.h"
#include "items/ConfigFlags.h"

#include <QDir>
#include <QEvent>
#include <QGuiApplication>
#include <QLocale>
#include <QScreen>
#include <QWebEngineView>
#include <QWidget>

#include <cmath>
#include <utility>

namespace {

QString InFolder(const QString &folder, const QString &name)
{
    return folder.isEmpty() ? QString() : QDir(folder).filePath(name);
}

} // namespace

int ReadScreenDpi()
{
    static const int dpi = [] {
        const QScreen *screen = QGuiApplication::primaryScreen();
        return screen ? qRound(screen->logicalDotsPerInchX()) : 96;
    }();
    return dpi;
}

TPageFitting::TPageFitting(QWidget &window, const TFullScreenMode &fullScreen, const TpcConfigFlags &config,
                           const QString &dataFolder, std::function<QString()> designKey)
    : m_window(window), m_fullScreen(fullScreen), m_config(config), m_designKey(std::move(designKey)),
      m_knownDesigns(InFolder(dataFolder, QStringLiteral("QuvDesk_designs.json"))),
      m_resizeLog(InFolder(dataFolder, QStringLiteral("ResizeLog.txt")))
{
    ReadScreenDpi();
    window.installEventFilter(this);
}

void TPageFitting::Attach(TBridgePage &page, QWebEngineView &view)
{
    m_page = &page;
    m_view = &view;
    // Every load end, of the page or of one of its frames, asks the page for its design again.
    connect(&page, &QWebEnginePage::loadFinished, this, &TPageFitting::ProbePage);
    connect(&page, &TBridgePage::FrameLoadEnd, this, &TPageFitting::ProbePage);
    connect(&page, &TBridgePage::Cef1JSRet, this, &TPageFitting::ProbeReplied);
}

bool TPageFitting::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == &m_window && event->type() == QEvent::Resize)
        FitToWindow();
    return false;
}

void TPageFitting::PresetZoom(const QString &key)
{
    // A page whose design an earlier load reported paints fitted from its first frame, not at 100 % until its
    // probe answers.
    if (!m_scaler.KnowsDesign(key)) {
        if (const auto kept = m_knownDesigns.Find(key, m_window.devicePixelRatioF()))
            m_scaler.SeedKnownDesign(key, kept->Gui, kept->RatioX);
    }
    const auto fit = m_scaler.FitKnownDesign(key, m_window.width(), m_window.height(), m_config.CfgForceScaleMode != 0);
    m_zoomPreset = fit.has_value();
    if (fit)
        SetZoomLevel(fit->ZoomLevel);
}

void TPageFitting::ProbePage()
{
    if (m_page && m_view)
        m_page->runJavaScript(BuildPageProbe(m_view->width(), m_view->height()));
}

void TPageFitting::ProbeReplied(const QString &text)
{
    // Pages may pass anything to Cef1Ext.JSRet; only the probe's answer counts.
    const std::optional<TGuiInfo> info = ParseProbeReply(text);
    if (!info)
        return;
    // The status page is the supervisor's, not the item's: its reply must not stand for the item's design.
    const QString key = m_designKey();
    m_scaler.StoreGuiInfo(info->GuiWidth, info->GuiHeight, info->GuiMode, info->ViewWidth, info->ViewHeight,
                          m_window.width(), key);
    if (!key.isEmpty()) {
        m_knownDesigns.Keep(key, {*info, m_scaler.RatioX(), m_window.devicePixelRatioF()});
        // A page that no longer asks for a fit shows at 100 %, not at the zoom its old design was given.
        if (std::exchange(m_zoomPreset, false) && info->GuiMode < 0)
            SetZoomLevel(0);
    }
    FitToWindow();
}

void TPageFitting::FitToWindow()
{
    FitPage(m_window.width(), m_window.height());
}

void TPageFitting::FitPage(int clientWidth, int clientHeight)
{
    const std::optional<TPageFit> fit = m_scaler.FitPage(clientWidth, clientHeight, m_config.CfgForceScaleMode != 0);
    if (!fit)
        return;
    SetZoomLevel(fit->ZoomLevel);
    if (m_config.CfgLogResize) {
        m_resizeLog.Append(QString::asprintf("DPI=%d,WinWH=(%d,%d),FS=%d,%s,ZPer=%.2lf,ZLevel=%.3lf", ReadScreenDpi(),
                                             clientWidth - 1, clientHeight - 1, m_fullScreen.IsOn() ? 1 : 0,
                                             qPrintable(m_scaler.DescribeGuiInfo()), fit->Percent, fit->ZoomLevel));
    }
}

double TPageFitting::ZoomLevel() const
{
    return m_view ? std::log(m_view->zoomFactor()) / std::log(1.2) : 0;
}

void TPageFitting::SetZoomLevel(double level)
{
    if (m_view)
        m_view->setZoomFactor(ZoomLevelToPercent(level) / 100);
}

void TPageFitting::ZoomToTypedPercent()
{
    if (!m_view)
        return;
    QString text = QString::asprintf("%.1lf", m_view->zoomFactor() * 100);
    if (!AskText(text, QStringLiteral("请输入缩放百分比"), &m_window))
        text.clear();
    bool ok = false;
    const double percent = QLocale().toDouble(text, &ok);
    if (ok)
        m_view->setZoomFactor(percent / 100);
}
