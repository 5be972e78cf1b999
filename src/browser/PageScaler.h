#pragma once

#include <QString>
#include <QStringList>

#include <optional>

// The page's last probe reply: viewport, design size and scale mode.
struct TGuiInfo {
    double ViewWidth = 0;  // window.innerWidth
    double ViewHeight = 0; // window.innerHeight
    int GuiWidth = 0;      // JPIC.w
    int GuiHeight = 0;     // JPIC.h
    int GuiMode = -1;      // JPIC.scalemode: negative no fit, 1 fill, else fit; -1 without JPIC
};

// One automatic fit: the wanted percentage before clamping and the zoom level to set.
struct TPageFit {
    double Percent = 0;
    double ZoomLevel = 0;
};

// The script that asks the page for its JPIC, telling it the browser area's size first.
QString BuildPageProbe(int browserWidth, int browserHeight);
// The probe's answer as sent through Cef1Ext.JSRet; nothing when it is not the probe's object or has a zero size.
std::optional<TGuiInfo> ParseProbeReply(const QString &text);
// Zoom level for a percentage (percentage = 100 x 1.2^level), the percentage held to 25..500 first.
double PercentToZoomLevel(double percent);
// Zoom percentage of a zoom level.
double ZoomLevelToPercent(double level);

// Fits a page's design size into the window: remembers the probe reply and the page's pixel ratio.
class TPageScaler {
  public:
    // Forgets the page's reply so that fitting waits for the next one; the last design stays known.
    void ResetGuiInfo() { m_guiInfo = TGuiInfo(); }
    // Keeps a reply, and as the known design of designKey unless that is empty; the first reply with a JPIC also
    // fixes RatioX for good.
    void StoreGuiInfo(int guiWidth, int guiHeight, int guiMode, double viewWidth, double viewHeight, int clientWidth,
                      const QString &designKey = {});
    // The zoom for a client area, or nothing while the page asks for no fit.
    std::optional<TPageFit> FitPage(int clientWidth, int clientHeight, bool forceFit) const;
    // The zoom for the design that the last page of designKey reported, to be set before that page loads again
    // so that it paints fitted at once; nothing when its design is not known.
    std::optional<TPageFit> FitKnownDesign(const QString &designKey, int clientWidth, int clientHeight,
                                           bool forceFit) const;
    // Takes a design that an earlier run of the program kept for designKey, with the ratio it was measured at,
    // unless this run already knows designKey's design; the ratio counts only while this run has none.
    void SeedKnownDesign(const QString &designKey, const TGuiInfo &design, double ratioX);
    bool KnowsDesign(const QString &designKey) const { return !designKey.isEmpty() && designKey == m_knownDesignKey; }
    // "RatioX=..,GuiMode=..,GuiWH=(..,..)" for the resize log.
    QString DescribeGuiInfo() const;

    const TGuiInfo &GuiInfo() const { return m_guiInfo; }
    double RatioX() const { return m_ratioX; }

  private:
    std::optional<TPageFit> Fit(const TGuiInfo &design, int clientWidth, int clientHeight, bool forceFit) const;

    TGuiInfo m_guiInfo;
    TGuiInfo m_knownDesign; // the last reply with a JPIC
    QString m_knownDesignKey;
    double m_ratioX = 0;
};

// The diagnostic log of automatic fits, rewritten whole to a file after every line.
class TResizeLog {
  public:
    explicit TResizeLog(QString path) : m_path(std::move(path)) {}
    // Adds the time-stamped line and saves every line so far, CR LF after each.
    void Append(const QString &text);

  private:
    QString m_path;
    QStringList m_lines;
};
