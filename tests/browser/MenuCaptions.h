#pragma once

#include <QAction>
#include <QMenu>
#include <QStringList>

// The captions of a menu's entries, "-" for a separator.
inline QStringList Captions(const QMenu &menu)
{
    QStringList captions;
    for (const QAction *action : menu.actions())
        captions << (action->isSeparator() ? QStringLiteral("-") : action->text());
    return captions;
}
