#pragma once

class QWebEngineProfile;
class QWebEnginePage;

// Whether a window the page opens may show, as the kiosk layer decides; without a policy it shows in a window of
// its own.
class TPopupPolicy {
  public:
    // A page of profile that takes the window's place and never shows, or null to let the window open.
    virtual QWebEnginePage *CatchPopup(QWebEngineProfile &profile) = 0;

  protected:
    ~TPopupPolicy() = default;
};
