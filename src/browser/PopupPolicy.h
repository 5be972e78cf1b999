#pragma once

#include <QUrl>
#include <QWebEnginePage>

// A page that only catches the address a page opens a window for: it never shows, it reports the address of its
// first navigation and refuses it. A kiosk in full screen uses it instead of a window of its own.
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

// True when url is served by the same scheme, host and port as server (an item's page server).
bool IsOnServer(const QUrl &url, const QUrl &server);
