#pragma once

#include "browser/PopupPolicy.h"

#include <QObject>
#include <QUrl>
#include <QWebEnginePage>

class TfrmChrom;
struct TpcConfigFlags;

// A page that only catches the address a page opens a window for: it never shows, it reports the address of its
// first navigation and refuses it.
class TPopupCatcher : public QWebEnginePage {
    Q_OBJECT
  public:
    using QWebEnginePage::QWebEnginePage;

  signals:
    // The page asked to open url; the catcher deletes itself afterwards.
    void Caught(const QUrl &url);

  protected:
    bool acceptNavigationRequest(const QUrl &url, NavigationType type, bool isMainFrame) override;

  private:
    bool m_caught = false;
};

// No window may open over a kiosk in full screen (outside developer mode): a window the page opens on the item's
// own page server loads in the page instead, one for another server is dropped.
class TFullScreenPopups : public QObject, public TPopupPolicy {
    Q_OBJECT
  public:
    TFullScreenPopups(TfrmChrom &window, const TpcConfigFlags &config);

    QWebEnginePage *CatchPopup(QWebEngineProfile &profile) override;

  private:
    void Caught(const QUrl &url);

    TfrmChrom &m_window;
    const TpcConfigFlags &m_config;
};

// True when url is served by the same scheme, host and port as server (an item's page server).
bool IsOnServer(const QUrl &url, const QUrl &server);
