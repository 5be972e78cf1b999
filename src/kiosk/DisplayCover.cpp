/*
 * Darkens the window with a black child widget that is created once and stays hidden until
 * SetOn(false). While it shows, an event filter on the window refits and raises it, so that it
 * stays above children added later.
 */
#include "DisplayCover.h"

#include <QEvent>
#include <QPalette>
#include <QWidget>

TDisplayCover::TDisplayCover(QWidget &window) : m_window(window), m_cover(new QWidget(&window))
{
    m_cover->setObjectName(QStringLiteral("displayCover"));
    // Without this a plain child widget would not fill its background, and the page would show
    // through.
    m_cover->setAutoFillBackground(true);
    QPalette black = m_cover->palette();
    black.setColor(QPalette::Window, Qt::black);
    m_cover->setPalette(black);
    m_cover->setCursor(Qt::BlankCursor);
    m_cover->hide();
    m_window.installEventFilter(this);
}

TDisplayCover::~TDisplayCover()
{
    m_window.removeEventFilter(this);
    delete m_cover;
}

QString TDisplayCover::Way() const
{
    return QStringLiteral("a black cover over the page (no DPMS or output power control here)");
}

void TDisplayCover::SetOn(bool on)
{
    // The window is the cover's parent and may delete it first; the QPointer is then null.
    if (!m_cover)
        return;
    if (on) {
        m_cover->hide();
        return;
    }
    m_cover->setGeometry(m_window.rect());
    m_cover->show();
    m_cover->raise();
}

bool TDisplayCover::Covering() const
{
    return m_cover && m_cover->isVisible();
}

bool TDisplayCover::eventFilter(QObject *watched, QEvent *event)
{
    // A new view or notice may come above it, and full screen changes the size.
    if (watched == &m_window && Covering() &&
        (event->type() == QEvent::Resize || event->type() == QEvent::ChildAdded || event->type() == QEvent::Show)) {
        m_cover->setGeometry(m_window.rect());
        m_cover->raise();
    }
    return QObject::eventFilter(watched, event);
}
