#pragma once

#include "items/ItemView.h"

#include <QString>

// What the supervisor asks of the window that shows the item's page; the browser window implements it.
class TSupervisedWindow : public TpcItemView {
  public:
    // Caption, hotkey and full screen of the item, without loading its page (while a status page shows).
    virtual void PresentItem(TpcItem &item) = 0;
    // Replaces the page by a local HTML document.
    virtual void ShowStatusPage(const QString &html) = 0;
    // Reloads the page without the cache.
    virtual void ReloadPage() = 0;
    // Replaces the page and its view by new ones in the same profile (a new render process).
    virtual void RecreateView() = 0;
    // The process id of the page's render process; 0 while it has none.
    virtual qint64 RendererPid() const = 0;
    // Asks the page's main frame for a heartbeat; the answer comes back through the supervisor's Heartbeat.
    virtual void SendHeartbeat() = 0;
    // The main frame's address.
    virtual QString CurrentAddress() const = 0;
    // Closes the window (the runner then ends).
    virtual void CloseView() = 0;

  protected:
    ~TSupervisedWindow() = default;
};

// The service's expired-session page: an address that holds this text anywhere.
inline const QString ExpiredSessionMarker = QStringLiteral("/wexerror?WexCode=8&");
