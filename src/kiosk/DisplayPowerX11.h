#pragma once

#include "DisplaySwitch.h"

struct xcb_connection_t;

// Switches the X server's display with DPMS (DPMSForceLevel). Forcing needs DPMS enabled, which KeepScreenOn turns
// off: it is enabled for the dark time and put back as it was when the display comes on, so that the kept-on screen
// stays kept on. The server lights the display by itself on input; the runner hears that input too.
class TX11DisplayPower : public TDisplaySwitch {
  public:
    // Null where the display is no X11 one or its server has no DPMS for its screen.
    static std::unique_ptr<TX11DisplayPower> Create();
    ~TX11DisplayPower() override;

    QString Way() const override;
    void SetOn(bool on) override;
    // The power level the server reports: true for on.
    bool ReportedOn() const;

  private:
    explicit TX11DisplayPower(xcb_connection_t *connection) : m_connection(connection) {}

    xcb_connection_t *m_connection;
    bool m_dark = false;
    bool m_enabledBefore = false; // DPMS was enabled before the dark time
};
