/*
 * Enlarges widgets by raising their minimum sizes, and menu entries through one proxy style that
 * the menus share. Both ways only enlarge, so repeated calls change nothing more.
 */
#include "TouchSize.h"

#include <QAbstractButton>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QProxyStyle>
#include <QPushButton>
#include <QStyleFactory>
#include <QStyleOptionMenuItem>

#include <algorithm>

namespace {

// The application's style with menu entries a touch target high.
class TTouchMenuStyle : public QProxyStyle {
  public:
    using QProxyStyle::QProxyStyle;

    QSize sizeFromContents(ContentsType type, const QStyleOption *option, const QSize &size,
                           const QWidget *widget) const override
    {
        // The base style measures first, so an entry that is already taller keeps its height.
        QSize result = QProxyStyle::sizeFromContents(type, option, size, widget);
        // The cast gives null for options of other kinds. Separators keep their own height.
        const auto *item = qstyleoption_cast<const QStyleOptionMenuItem *>(option);
        if (type == CT_MenuItem && item && item->menuItemType != QStyleOptionMenuItem::Separator)
            result.setHeight(std::max(result.height(), TouchTargetPixels));
        return result;
    }
};

QStyle *TouchMenuStyle()
{
    static QPointer<QStyle> style;
    // The QPointer turns null when the application deletes the style, so a later call makes a new
    // one.
    if (!style) {
        // QProxyStyle takes ownership of its base, so it gets a fresh style of the same name, not
        // the application's own object.
        style = new TTouchMenuStyle(QStyleFactory::create(QApplication::style()->name()));
        style->setParent(qApp); // one for every menu, gone with the application
    }
    return style;
}

void AtLeastTouchHigh(QWidget &widget)
{
    widget.setMinimumHeight(std::max(widget.minimumHeight(), TouchTargetPixels));
}

} // namespace

void MakeTouchSized(QWidget &root)
{
    // The search covers all descendants but not root itself, and only those that exist now;
    // widgets added later need another call.
    for (QAbstractButton *button : root.findChildren<QAbstractButton *>()) {
        AtLeastTouchHigh(*button);
        if (qobject_cast<QPushButton *>(button))
            button->setMinimumWidth(std::max(button->minimumWidth(), 2 * TouchTargetPixels));
    }
    for (QLineEdit *field : root.findChildren<QLineEdit *>())
        AtLeastTouchHigh(*field);
    for (QAbstractSpinBox *spin : root.findChildren<QAbstractSpinBox *>())
        AtLeastTouchHigh(*spin);
    for (QComboBox *combo : root.findChildren<QComboBox *>())
        AtLeastTouchHigh(*combo);
}

void MakeTouchSizedMenu(QMenu &menu)
{
    if (menu.style() != TouchMenuStyle())
        menu.setStyle(TouchMenuStyle());
}
