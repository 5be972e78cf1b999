#include "PageLockdown.h"

#include "browser/BrowserWindow.h"
#include "ExitLock.h"
#include "common/TouchSize.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>

namespace {

// The program's entries a locked menu keeps: zoom, reload, and leaving full screen, which asks for the PIN.
bool KeptInLockedMenu(int id)
{
    switch (id) {
    case TfrmChrom::CMD_AUTO_FIT:
    case TfrmChrom::CMD_ZOOM_IN:
    case TfrmChrom::CMD_ZOOM_OUT:
    case TfrmChrom::CMD_ZOOM_PERCENT:
    case TfrmChrom::CMD_ZOOM_RESET:
    case TfrmChrom::CMD_FORCE_RELOAD:
    case TfrmChrom::CMD_LEAVE_FULLSCREEN:
        return true;
    default:
        return false;
    }
}

bool BelongsTo(QObject *object, const QWidget &window)
{
    const auto *widget = qobject_cast<QWidget *>(object);
    return widget && widget->window() == &window;
}

} // namespace

TPageLockdown::TPageLockdown(TfrmChrom &window, TExitLock &lock, bool devMode)
    : QObject(&window), m_window(window), m_lock(lock), m_devMode(devMode), m_wasFullScreen(window.IsFullScreen())
{
    qApp->installEventFilter(this); // sees the window's own events too
    if (window.Browser())
        WatchMenus();
    connect(&window, &TfrmChrom::ViewCreated, this, &TPageLockdown::WatchMenus); // a recovery makes a new view
}

TPageLockdown::~TPageLockdown()
{
    qApp->removeEventFilter(this);
}

bool TPageLockdown::Active() const
{
    return m_lock.IsLocked() && m_window.IsFullScreen();
}

bool TPageLockdown::IsLeavingKey(const QKeyEvent &event, bool devMode)
{
    const Qt::KeyboardModifiers modifiers = event.modifiers() & ~Qt::KeypadModifier;
    const int key = event.key();
    switch (key) {
    case Qt::Key_Back:
    case Qt::Key_Forward:
    case Qt::Key_HomePage:
    case Qt::Key_Close:
        return true;
    default:
        break;
    }
    if (modifiers == Qt::AltModifier && (key == Qt::Key_Left || key == Qt::Key_Right || key == Qt::Key_Home))
        return true;
    if (modifiers == Qt::ControlModifier || modifiers == (Qt::ControlModifier | Qt::ShiftModifier)) {
        switch (key) {
        case Qt::Key_W:
        case Qt::Key_Q:
        case Qt::Key_N:
        case Qt::Key_T:
        case Qt::Key_U:
        case Qt::Key_F4:
            return true;
        default:
            break;
        }
    }
    if (devMode)
        return false;
    return key == Qt::Key_F12 || (modifiers == (Qt::ControlModifier | Qt::ShiftModifier) &&
                                  (key == Qt::Key_I || key == Qt::Key_J || key == Qt::Key_C));
}

bool TPageLockdown::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == &m_window) {
        const QEvent::Type type = event->type();
        // Entering full screen changes the state, and from a normal window the size; either may come first.
        if (type == QEvent::WindowStateChange || type == QEvent::Resize || type == QEvent::Move) {
            const bool fullScreen = m_window.IsFullScreen();
            if (fullScreen && !m_wasFullScreen)
                m_lock.Lock();
            m_wasFullScreen = fullScreen;
        } else if (event->type() == QEvent::Close && event->spontaneous() && !m_lock.MayLeave()) {
            event->ignore(); // Alt+F4 or the window manager's close, refused
            return true;
        }
        return false;
    }
    switch (event->type()) {
    case QEvent::ShortcutOverride:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
        return Active() && BelongsTo(watched, m_window) && IsLeavingKey(*static_cast<QKeyEvent *>(event), m_devMode);
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick: {
        const auto button = static_cast<QMouseEvent *>(event)->button();
        return Active() && BelongsTo(watched, m_window) && (button == Qt::BackButton || button == Qt::ForwardButton);
    }
    default:
        return false;
    }
}

void TPageLockdown::WatchMenus()
{
    auto *view = qobject_cast<TChromView *>(m_window.Browser());
    if (!view)
        return;
    // Connected after the window's own slot, so the program's entries are already there.
    connect(
        view, &TChromView::ContextMenuBuilt, this,
        [this](QMenu *menu) {
            if (Active())
                TrimMenu(*menu);
        },
        Qt::DirectConnection);
}

void TPageLockdown::TrimMenu(QMenu &menu) const
{
    for (QAction *action : menu.actions()) {
        bool isId = false;
        const int id = action->data().toInt(&isId);
        if (action->isSeparator() || !isId || !KeptInLockedMenu(id))
            menu.removeAction(action);
    }
    // The zoom group is set off from reload.
    const QList<QAction *> kept = menu.actions();
    for (qsizetype i = 1; i < kept.size(); ++i) {
        if (kept[i]->data().toInt() == TfrmChrom::CMD_FORCE_RELOAD) {
            menu.insertSeparator(kept[i]);
            break;
        }
    }
    MakeTouchSizedMenu(menu); // the kiosk's menu is for fingers
}
