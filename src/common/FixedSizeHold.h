#pragma once

class QWidget;

// Keeps a window whose size is fixed at that size when the display system resizes it all the same: weston 14's
// kiosk shell suggests the output's size to a dialog over a full-screen window, and Qt 6.8 takes that suggestion
// beyond the dialog's maximum size, while the compositor keeps the dialog where it centred it at its own size.
// Once per window; it holds for the window's life.
void HoldFixedSize(QWidget &window);
