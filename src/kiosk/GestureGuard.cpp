/*
 * Looks at events of the whole application before their receivers do and swallows those that would
 * zoom the kiosk's page. The event's own type is tested first, which is cheap, then the window's
 * state. That state is read afresh, so a change of item or of full screen counts from the next
 * event on.
 */
#include "GestureGuard.h"

#include "browser/BrowserWindow.h"
#include "items/Item.h"

#include <QApplication>
#include <QNativeGestureEvent>
#include <QTouchEvent>
#include <QWheelEvent>

TGestureGuard::TGestureGuard(TfrmChrom &window) : QObject(&window), m_window(window)
{
    qApp->installEventFilter(this);
}

TGestureGuard::~TGestureGuard()
{
    qApp->removeEventFilter(this);
}

bool TGestureGuard::Active() const
{
    return m_window.IsFullScreen() && !(m_window.ShownItem() && m_window.ShownItem()->UseZoom);
}

bool TGestureGuard::IsZoomGesture(const QEvent &event)
{
    switch (event.type()) {
    case QEvent::NativeGesture: {
        const Qt::NativeGestureType type = static_cast<const QNativeGestureEvent &>(event).gestureType();
        return type == Qt::ZoomNativeGesture || type == Qt::SmartZoomNativeGesture;
    }
    case QEvent::Wheel:
        return static_cast<const QWheelEvent &>(event).modifiers() & Qt::ControlModifier;
    case QEvent::TouchUpdate: {
        // The engine pinches when two fingers move; held back, it sees them only put down and lifted.
        const auto &touch = static_cast<const QTouchEvent &>(event);
        // One finger that scrolls has a point count of 1 and passes; two fingers with one of them
        // resting still count as a pinch.
        return touch.pointCount() >= 2 && (touch.touchPointStates() & QEventPoint::Updated);
    }
    default:
        return false;
    }
}

bool TGestureGuard::eventFilter(QObject *watched, QEvent *event)
{
    if (!IsZoomGesture(*event) || !Active())
        return false;
    const auto *widget = qobject_cast<QWidget *>(watched);
    // Receivers that are no widgets, and widgets of other windows such as dialogs, keep their
    // events.
    return widget && widget->window() == &m_window;
}
