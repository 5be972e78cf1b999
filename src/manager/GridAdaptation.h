#pragma once

class QWidget;

// Above 120 pixels per inch the item grids of a window take the window's font, with a smaller bold header
// whose height follows the font; each grid is adapted once (its "adapted" property is set).
void AdaptGridsToDpi(QWidget &form, int dpi);
