/*
 * A right click builds a fresh menu, hands it out by signal, then opens it without blocking;
 * closing frees it.
 */
#include "ChromView.h"

#include <QContextMenuEvent>
#include <QMenu>
#include <QWebEnginePage>

void TChromView::contextMenuEvent(QContextMenuEvent *event)
{
    QMenu *menu = createStandardContextMenu();
    menu->setAttribute(Qt::WA_DeleteOnClose);
    emit ContextMenuBuilt(menu);
    menu->popup(event->globalPos());
}
