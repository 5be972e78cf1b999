/*
 * Tries the X11 way, then the Wayland one, and builds the cover only when both gave null.
 */
#include "DisplaySwitch.h"

#include "DisplayCover.h"
#include "DisplayPowerWayland.h"
#include "DisplayPowerX11.h"

std::unique_ptr<TDisplaySwitch> ChooseDisplaySwitch(QWidget &window)
{
    if (auto x11 = TX11DisplayPower::Create())
        return x11;
    if (auto wayland = TWaylandDisplayPower::Create())
        return wayland;
    return std::make_unique<TDisplayCover>(window);
}
