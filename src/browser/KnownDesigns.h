#pragma once

#include "PageScaler.h"

#include <QJsonObject>
#include <QString>

#include <optional>

// A page's design as its probe reported it, with what the fit needs besides: the scaler's ratio and the screen's
// pixel ratio it was measured at.
struct TKnownDesign {
    TGuiInfo Gui;
    double RatioX = 0;
    double PixelRatio = 1;
};

// The designs that items' pages reported, kept across runs in a small JSON file, so that a page paints fitted from
// its first frame at every start of the program and not only when it loads again. A cache: a file that cannot be
// read or written only costs the fit after the load end.
class TKnownDesigns {
  public:
    explicit TKnownDesigns(QString path);

    // The design kept for key, measured at pixelRatio; nothing when none is kept or the screen changed since.
    std::optional<TKnownDesign> Find(const QString &key, double pixelRatio) const;
    // Keeps a design with a fit (GuiMode >= 0) for key, or forgets key for a page that asks for none; the file is
    // written only when something changed.
    void Keep(const QString &key, const TKnownDesign &design);

  private:
    QString m_path;
    QJsonObject m_designs;
};
