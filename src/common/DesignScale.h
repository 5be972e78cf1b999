#pragma once

#include <QWidget>

// The windows are designed in pixels at 120 pixels per inch; this scales a designed length to the screen.
inline int DesignPixels(const QWidget &widget, int designed)
{
    return designed * widget.logicalDpiX() / 120;
}

// The windows' font: "宋体" (fontconfig picks a Chinese face when it is missing), 15 pixels high at 120 dpi.
inline QFont DesignFont(const QWidget &widget)
{
    QFont font(QStringLiteral("宋体"));
    font.setPixelSize(DesignPixels(widget, 15));
    return font;
}
