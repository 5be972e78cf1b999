/*
 * Gives the item grids of a window the window's own font, and a header sized from it, above 120
 * dpi. Repeated calls are harmless to a grid already done, because a property on it makes the loop
 * pass it by.
 */
#include "GridAdaptation.h"

#include <QHeaderView>
#include <QTableWidget>

namespace {

const char AdaptedProperty[] = "adapted";

void AdaptGrid(QTableWidget &grid)
{
    // The window's font, whatever the grid was given at design time.
    const QFont font = grid.window()->font();
    grid.setFont(font);

    const int fontHeight = QFontInfo(font).pixelSize();
    QFont headerFont = grid.horizontalHeader()->font();
    headerFont.setFamily(font.family());
    // Sizes are cut to whole pixels: a font of 25 pixels gives a header font of 22 (from 22.5) and
    // a header height of 30 + 4 = 34.
    headerFont.setPixelSize(std::max(1, int(0.9 * fontHeight)));
    grid.horizontalHeader()->setFont(headerFont);
    grid.horizontalHeader()->setFixedHeight(int(1.2 * fontHeight) + 4);
    grid.setProperty(AdaptedProperty, true);
}

} // namespace

void AdaptGridsToDpi(QWidget &form, int dpi)
{
    if (dpi <= 120)
        return;
    for (QTableWidget *grid : form.findChildren<QTableWidget *>()) {
        if (!grid->property(AdaptedProperty).toBool())
            AdaptGrid(*grid);
    }
}
