/*
 * Turns the design size a page reports into the zoom level that fits it to the window. The script
 * from BuildPageProbe draws a reply, ParseProbeReply checks it, and StoreGuiInfo keeps it and
 * measures the pixel ratio. FitPage uses the current reply and FitKnownDesign the remembered one;
 * both compute through Fit, so a design needs to be stored or seeded before there is a zoom to
 * set.
 */
#include "PageScaler.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTime>

#include <algorithm>
#include <cmath>

namespace {

constexpr double ZoomStep = 1.2;
constexpr double MinPercent = 25;
constexpr double MaxPercent = 500;

} // namespace

QString BuildPageProbe(int browserWidth, int browserHeight)
{
    // setGuiLeft runs before JPIC is read, so the reply holds the values as they stand after that
    // call. Without a JPIC each field is -1, which passes ParseProbeReply's zero check and gives
    // no fit through its negative mode.
    return QStringLiteral("(function(){if(window.hasOwnProperty(\"JPIC\")){") +
           QString::asprintf("setGuiLeft({ScrX:%d,ScrY:%d});\n", browserWidth, browserHeight) +
           QStringLiteral("Cef1Ext.JSRet( {w:JPIC.w,h:JPIC.h,m:JPIC.scalemode,vw:window.innerWidth,"
                          "vh:window.innerHeight});} else Cef1Ext.JSRet({w:-1,h:-1,m:-1,vw:-1,vh:-1});\t })();");
}

std::optional<TGuiInfo> ParseProbeReply(const QString &text)
{
    const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8());
    if (!doc.isObject())
        return std::nullopt;
    const QJsonObject reply = doc.object();
    for (const char *key : {"w", "h", "m", "vw", "vh"}) {
        if (!reply.value(QLatin1String(key)).isDouble())
            return std::nullopt;
    }
    TGuiInfo info;
    // toInt() gives 0 for a number with a fraction, so a width of 1280.5 becomes 0 and the reply
    // is turned away below; a fractional mode becomes 0, a plain fit.
    info.GuiWidth = reply.value(QLatin1String("w")).toInt();
    info.GuiHeight = reply.value(QLatin1String("h")).toInt();
    info.GuiMode = reply.value(QLatin1String("m")).toInt();
    info.ViewWidth = reply.value(QLatin1String("vw")).toDouble();
    info.ViewHeight = reply.value(QLatin1String("vh")).toDouble();
    // A zero design size would make the scale infinite.
    if (info.GuiWidth == 0 || info.GuiHeight == 0)
        return std::nullopt;
    return info;
}

double PercentToZoomLevel(double percent)
{
    // Clamping first also keeps zero and negative percentages away from the logarithm. The ends
    // are about level -7.6 for 25 % and 8.83 for 500 %.
    percent = std::clamp(percent, MinPercent, MaxPercent);
    return std::log(percent / 100) / std::log(ZoomStep);
}

double ZoomLevelToPercent(double level)
{
    return 100 * std::pow(ZoomStep, level);
}

void TPageScaler::StoreGuiInfo(int guiWidth, int guiHeight, int guiMode, double viewWidth, double viewHeight,
                               int clientWidth, const QString &designKey)
{
    m_guiInfo = {viewWidth, viewHeight, guiWidth, guiHeight, guiMode};
    // A ratio of 0 means not measured yet. A viewport 1025 wide in a client area of 1280 gives
    // 1024 / 1280 = 0.8; later replies leave it alone, as their viewport may already reflect a
    // fitted zoom.
    if (guiMode >= 0 && m_ratioX == 0 && clientWidth > 0)
        m_ratioX = (viewWidth - 1) / clientWidth;
    // There is one slot for a known design: another item's key replaces the one before.
    if (!designKey.isEmpty()) {
        m_knownDesign = m_guiInfo;
        m_knownDesignKey = designKey;
    }
}

std::optional<TPageFit> TPageScaler::FitPage(int clientWidth, int clientHeight, bool forceFit) const
{
    return Fit(m_guiInfo, clientWidth, clientHeight, forceFit);
}

std::optional<TPageFit> TPageScaler::FitKnownDesign(const QString &designKey, int clientWidth, int clientHeight,
                                                    bool forceFit) const
{
    if (!KnowsDesign(designKey))
        return std::nullopt;
    return Fit(m_knownDesign, clientWidth, clientHeight, forceFit);
}

void TPageScaler::SeedKnownDesign(const QString &designKey, const TGuiInfo &design, double ratioX)
{
    if (KnowsDesign(designKey))
        return;
    m_knownDesign = design;
    m_knownDesignKey = designKey;
    if (m_ratioX == 0)
        m_ratioX = ratioX;
}

std::optional<TPageFit> TPageScaler::Fit(const TGuiInfo &design, int clientWidth, int clientHeight, bool forceFit) const
{
    if (design.GuiMode < 0)
        return std::nullopt;
    // A design of 960 x 1080 in a client area of 1921 x 1081 gives sx = 2 and sy = 1. With a ratio
    // of 1, mode 1 fills at 200 % and lets the height overflow; other modes, or forceFit, take 100
    // % so that both sides fit.
    const double sx = double(clientWidth - 1) / design.GuiWidth;
    const double sy = double(clientHeight - 1) / design.GuiHeight;
    const bool fill = design.GuiMode == 1 && !forceFit;
    const double s = (fill ? std::max(sx, sy) : std::min(sx, sy)) * m_ratioX;
    return TPageFit{s * 100, PercentToZoomLevel(s * 100)};
}

QString TPageScaler::DescribeGuiInfo() const
{
    return QString::asprintf("RatioX=%.3lf,GuiMode=%d,GuiWH=(%d,%d)", m_ratioX, m_guiInfo.GuiMode, m_guiInfo.GuiWidth,
                             m_guiInfo.GuiHeight);
}

void TResizeLog::Append(const QString &text)
{
    // The line joins the list before the file is opened, so after a failed open the next
    // successful call still writes it.
    m_lines << QTime::currentTime().toString(QStringLiteral("[hh:mm:ss.zzz]")) + text;
    QFile file(m_path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return; // a diagnostic aid: a failed write is not reported
    for (const QString &line : m_lines)
        file.write(line.toUtf8() + "\r\n");
}
