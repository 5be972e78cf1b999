#pragma once

#include <QString>

#include <memory>

class QWidget;

// One way of switching the panel's display off and on.
class TDisplaySwitch {
  public:
    virtual ~TDisplaySwitch() = default;
    // How it switches, for the debug output.
    virtual QString Way() const = 0;
    virtual void SetOn(bool on) = 0;
};

// The best way the display stack offers: DPMS on X11, the compositor's output power on Wayland
// (zwlr_output_power_manager_v1), else a black cover over window with the pointer hidden.
std::unique_ptr<TDisplaySwitch> ChooseDisplaySwitch(QWidget &window);
