/*
 * Watches the whole application's events through a filter and keeps one override cursor in place
 * while the pointer counts as hidden. Real mouse motion shows the pointer and restarts the
 * single-shot idle timer; its timeout or a touch hides it. m_hidden pairs each override set with
 * one restore.
 */
#include "CursorHider.h"

#include <QCursor>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QPointingDevice>

TCursorHider::TCursorHider(int seconds, QObject *parent) : QObject(parent)
{
    m_idle.setSingleShot(true);
    m_idle.setInterval(seconds * 1000);
    connect(&m_idle, &QTimer::timeout, this, &TCursorHider::Hide);
    qApp->installEventFilter(this);
    m_idle.start();
}

TCursorHider::~TCursorHider()
{
    qApp->removeEventFilter(this);
    Show();
}

bool TCursorHider::eventFilter(QObject *, QEvent *event)
{
    switch (event->type()) {
    case QEvent::MouseMove: {
        // Every window's mouse events pass here (the window sees them before its widgets, tracking or not).
        const auto *mouse = static_cast<const QMouseEvent *>(event);
        const QPointingDevice *device = mouse->pointingDevice();
        if (mouse->source() != Qt::MouseEventNotSynthesized ||
            (device && device->type() == QInputDevice::DeviceType::TouchScreen))
            break; // a touch never shows the pointer
        Show();
        m_idle.start();
        break;
    }
    case QEvent::TouchBegin:
        Hide();
        break;
    default:
        break;
    }
    // False lets the event go on to its receiver; the filter only looks.
    return false;
}

void TCursorHider::Hide()
{
    // Override cursors stack, so a second one set here would outlast the single restore in Show.
    if (m_hidden)
        return;
    m_hidden = true;
    QGuiApplication::setOverrideCursor(QCursor(Qt::BlankCursor));
}

void TCursorHider::Show()
{
    if (!m_hidden)
        return;
    m_hidden = false;
    QGuiApplication::restoreOverrideCursor();
}
