#pragma once

class QMenu;
class QWidget;

// A finger's target on a panel: about 9 mm, 48 device-independent pixels (Qt's logical pixels).
constexpr int TouchTargetPixels = 48;

// Gives every button, check box, text field, spin box and combo box under root at least a touch target's height
// (push buttons also twice that in width).
void MakeTouchSized(QWidget &root);
// Makes every entry of a menu at least a touch target high.
void MakeTouchSizedMenu(QMenu &menu);
