#pragma once

// Asked by the browser window before a person leaves the kiosk: leaving full screen or closing the window.
class TExitGuard {
  public:
    virtual ~TExitGuard() = default;
    // True when leaving may go ahead (no lock, or the person proved they may); may show a modal dialog.
    virtual bool MayLeave() = 0;
};
