/*
 * Trims a context menu after it is built and before it is shown, choosing afresh for each menu. A
 * locked kiosk works from a list of what stays, matched by the number in an action's data. An
 * unlocked one in full screen works from a list of what goes, matched by the page's own action
 * objects.
 */
#include "KioskMenu.h"

#include "browser/BrowserWindow.h"
#include "common/TouchSize.h"
#include "items/ConfigFlags.h"

#include <QAction>
#include <QMenu>
#include <QWebEnginePage>

namespace {

// The program's entries a locked menu keeps: zoom, reload, and leaving full screen, which asks for the PIN.
bool KeptInLockedMenu(int id)
{
    switch (id) {
    case TContextCommands::CMD_AUTO_FIT:
    case TContextCommands::CMD_ZOOM_IN:
    case TContextCommands::CMD_ZOOM_OUT:
    case TContextCommands::CMD_ZOOM_PERCENT:
    case TContextCommands::CMD_ZOOM_RESET:
    case TContextCommands::CMD_FORCE_RELOAD:
    case TContextCommands::CMD_LEAVE_FULLSCREEN:
        return true;
    default:
        return false;
    }
}

void KeepOnlyLockedEntries(QMenu &menu)
{
    // actions() returns a copy, so removing from the menu does not disturb the loop.
    for (QAction *action : menu.actions()) {
        bool isId = false;
        const int id = action->data().toInt(&isId);
        // An action without a number in its data goes too, which takes out entries that carry no
        // command id.
        if (action->isSeparator() || !isId || !KeptInLockedMenu(id))
            menu.removeAction(action);
    }
    // The zoom group is set off from reload.
    const QList<QAction *> kept = menu.actions();
    // Starts at 1: with reload as the first entry there is nothing above it to set off.
    for (qsizetype i = 1; i < kept.size(); ++i) {
        if (kept[i]->data().toInt() == TContextCommands::CMD_FORCE_RELOAD) {
            menu.insertSeparator(kept[i]);
            break;
        }
    }
    MakeTouchSizedMenu(menu); // the kiosk's menu is for fingers
}

} // namespace

TKioskMenu::TKioskMenu(TfrmChrom &window, const TpcConfigFlags &config, std::function<bool()> locked)
    : QObject(&window), m_window(window), m_config(config), m_locked(std::move(locked))
{
    // Direct, so the menu is trimmed before the signal's sender goes on with it.
    connect(
        &window, &TfrmChrom::ContextMenuReady, this, [this](QMenu *menu) { Trim(*menu); }, Qt::DirectConnection);
}

void TKioskMenu::Trim(QMenu &menu) const
{
    if (m_locked && m_locked())
        KeepOnlyLockedEntries(menu);
    else if (m_window.IsFullScreen() && !m_config.CfgDevMode && m_window.Browser())
        RemoveEntriesUnfitForKiosk(menu, *m_window.Browser()->page());
}

void RemoveEntriesUnfitForKiosk(QMenu &menu, QWebEnginePage &page)
{
    for (QAction *action : menu.actions()) {
        if (action == page.action(QWebEnginePage::SavePage) || action == page.action(QWebEnginePage::ViewSource) ||
            ((action == page.action(QWebEnginePage::Back) || action == page.action(QWebEnginePage::Forward)) &&
             !action->isEnabled()))
            menu.removeAction(action);
    }
    // Read again, because the removals above can leave separators side by side. For separator,
    // Reload, separator, separator, Copy, separator the loop keeps Reload, separator, Copy,
    // separator, and the check after it drops the last one.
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
