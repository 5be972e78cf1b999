#pragma once

#include "KnownDesigns.h"
#include "PageScaler.h"

#include <QObject>
#include <QPointer>

#include <functional>

class QWebEnginePage;
class QWebEngineView;
class QWidget;
class TBridgePage;
class TFullScreenMode;
struct TpcConfigFlags;

// The screen's horizontal pixels per logical inch, read once.
int ReadScreenDpi();

// Zooms the page so that the design its JPIC reports fits (or fills) the window: probes the page at every load
// end, fits again when the window's size changes, keeps each item's design in "QuvDesk_designs.json" so that the
// page paints fitted from its first frame next time, and writes the resize log when the configuration asks.
class TPageFitting : public QObject {
    Q_OBJECT
  public:
    // dataFolder holds the designs file and the resize log (empty: nothing kept); designKey names the item whose
    // page is shown, empty while the page is not an item's.
    TPageFitting(QWidget &window, const TFullScreenMode &fullScreen, const TpcConfigFlags &config,
                 const QString &dataFolder, std::function<QString()> designKey);

    // The page and its view from now on (a new one after the render process failed).
    void Attach(TBridgePage &page, QWebEngineView &view);
    // Forgets the page's reply, so that fitting waits for the next page's probe.
    void Reset() { m_scaler.ResetGuiInfo(); }
    // Sets the zoom of the design the item's page reported before, if any, before that page loads again.
    void PresetZoom(const QString &key);
    // Zooms so that the page's design fits a client area of that size; nothing while the page asks for no fit.
    void FitPage(int clientWidth, int clientHeight);
    // Fits to the window's present size ("自适应缩放").
    void FitToWindow();
    // The zoom level (percentage = 100 x 1.2^level); the engine ignores levels outside 25 % to 500 %.
    double ZoomLevel() const;
    void SetZoomLevel(double level);
    // Asks the person for a percentage and zooms to it when it is a number.
    void ZoomToTypedPercent();

    // The page's reply to the last probe and the learned pixel ratio.
    const TPageScaler &Scaler() const { return m_scaler; }

  protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

  private:
    void ProbePage();
    void ProbeReplied(const QString &text);

    QWidget &m_window;
    const TFullScreenMode &m_fullScreen;
    const TpcConfigFlags &m_config;
    std::function<QString()> m_designKey;
    QPointer<QWebEnginePage> m_page;
    QPointer<QWebEngineView> m_view;
    TPageScaler m_scaler;
    TKnownDesigns m_knownDesigns;
    TResizeLog m_resizeLog;
    bool m_zoomPreset = false; // the page loads at the zoom of its known design
};
