/*
 * One event filter on the whole application does the work, so keys and mouse buttons are caught
 * before the page's widgets get them. Events of the kiosk window itself take a separate branch,
 * which refuses a close and tracks full screen; the rest are swallowed only while Active() holds.
 * m_wasFullScreen carries the last known state from one event to the next, so entering full screen
 * can be told from staying in it.
 */
#include "PageLockdown.h"

#include "ExitLock.h"
#include "browser/BrowserWindow.h"

#include <QApplication>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QMouseEvent>

namespace {

// A dialog is its own window(), so its keys stay usable; objects that are not widgets, which an
// application filter also sees, do not belong.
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
    // Keypad keys, and arrows on some platforms, carry this extra flag; left in, it would make the
    // exact comparisons below miss Alt+Left.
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
            // Locks only on the change into full screen; doing it on each resize would undo an
            // unlock while the window stays full screen.
            if (fullScreen && !m_wasFullScreen)
                m_lock.Lock();
            m_wasFullScreen = fullScreen;
        } else if (event->type() == QEvent::Close && event->spontaneous() && !m_lock.MayLeave()) {
            event->ignore(); // Alt+F4 or the window manager's close, refused
            // True keeps the event from the window's own close handling. A close() called by the
            // program is not spontaneous and passes.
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
