#pragma once

#include <QObject>

#include <functional>

class QMenu;
class QWebEnginePage;
class TfrmChrom;
struct TpcConfigFlags;

// What the page's menu offers on a kiosk. In full screen, outside developer mode, the engine's entries that make no
// sense there go; while the lockdown holds, only zoom, reload and the way out stay, sized for fingers.
class TKioskMenu : public QObject {
    Q_OBJECT
  public:
    // locked tells whether the lockdown holds; without it the menu is never locked.
    TKioskMenu(TfrmChrom &window, const TpcConfigFlags &config, std::function<bool()> locked = {});

    // Takes out of a menu, the engine's entries and the program's, what the kiosk does not offer just now.
    void Trim(QMenu &menu) const;

  private:
    TfrmChrom &m_window;
    const TpcConfigFlags &m_config;
    std::function<bool()> m_locked;
};

// Takes out of the engine's menu what makes no sense on a kiosk: saving the page, its source, and going back or
// forward when there is nothing to go to; no separator is left at either end or twice in a row.
void RemoveEntriesUnfitForKiosk(QMenu &menu, QWebEnginePage &page);
