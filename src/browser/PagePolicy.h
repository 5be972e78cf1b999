#pragma once

class QUrl;

// What the page may do beyond showing itself, as the kiosk layer decides; without a policy the window allows all.
class TPagePolicy {
  public:
    // The save dialog of a download and the chooser of a file field: a file browser over the kiosk.
    virtual bool MayUseFileDialogs() const = 0;
    // The main frame may go to url (links, scripts, redirects).
    virtual bool MayNavigateTo(const QUrl &url) const = 0;

  protected:
    ~TPagePolicy() = default;
};
