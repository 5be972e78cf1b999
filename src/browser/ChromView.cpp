#include "ChromView.h"

#include <QContextMenuEvent>
#include <QMenu>
#include <QWebEnginePage>

void RemoveEntriesUnfitForKiosk(QMenu &menu, QWebEnginePage &page)
{
    for (QAction *action : menu.actions()) {
        if (action == page.action(QWebEnginePage::SavePage) || action == page.action(QWebEnginePage::ViewSource) ||
            ((action == page.action(QWebEnginePage::Back) || action == page.action(QWebEnginePage::Forward)) &&
             !action->isEnabled()))
            menu.removeAction(action);
    }
    // No separator left at either end or twice in a row.
    const QList<QAction *> actions = menu.actions();
    QAction *previous = nullptr;
    for (QAction *action : actions) {
        if (action->isSeparator() && (!previous || previous->isSeparator()))
            menu.removeAction(action);
        else
            previous = action;
    }
    if (previous && previous->isSeparator())
        menu.removeAction(previous);
}

void TChromView::contextMenuEvent(QContextMenuEvent *event)
{
    QMenu *menu = createStandardContextMenu();
    menu->setAttribute(Qt::WA_DeleteOnClose);
    emit ContextMenuBuilt(menu);
    menu->popup(event->globalPos());
}
