#pragma once

class TDisplayPower;
class TfrmChrom;

// While the display is dark the engine is told that the window's page is hidden, so that it paints nothing while its
// scripts run on (the engine's switches keep a hidden page's timers at their pace); every new view the same.
void HidePageWhileDark(TDisplayPower &power, TfrmChrom &window);
