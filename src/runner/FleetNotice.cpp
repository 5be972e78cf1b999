/*
 * Shows one line of fleet text with a close button as a child laid over its parent. ShowText sets
 * the text, and Place computes size and position, again whenever the parent is resized while the
 * notice is visible.
 */
#include "FleetNotice.h"

#include "common/DesignScale.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>

#include <algorithm>

TFleetNotice::TFleetNotice(QWidget *parent) : QFrame(parent), m_text(new QLabel(this))
{
    setObjectName(QStringLiteral("FleetNotice"));
    setFrameShape(QFrame::Box);
    setAutoFillBackground(true);
    setStyleSheet(QStringLiteral("#FleetNotice { background: #fff8d0; border: 2px solid #c08000; }"));
    m_text->setWordWrap(true);
    m_text->setTextFormat(Qt::PlainText); // the text comes from outside: never markup
    QFont font = DesignFont(*parent);
    font.setPixelSize(DesignPixels(*parent, 24)); // read from a step back
    m_text->setFont(font);
    auto *close = new QPushButton(QStringLiteral("关闭"), this);
    connect(close, &QPushButton::clicked, this, &QWidget::hide);
    auto *layout = new QHBoxLayout(this);
    layout->addWidget(m_text, 1);
    layout->addWidget(close, 0, Qt::AlignTop);
    parent->installEventFilter(this);
    hide();
}

void TFleetNotice::ShowText(const QString &text)
{
    // Place has to run here because resizes are ignored while the notice is hidden.
    m_text->setText(text);
    Place();
    show();
    raise();
}

QString TFleetNotice::Text() const
{
    return m_text->text();
}

bool TFleetNotice::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == parent() && event->type() == QEvent::Resize && isVisible())
        Place();
    // False lets the parent handle its own resize as usual.
    return false;
}

void TFleetNotice::Place()
{
    const QWidget *owner = parentWidget();
    const int margin = DesignPixels(*owner, 16);
    // With a margin of 16 and a limit of 720, a parent 500 wide gives 468, and one 1000 wide gives
    // 720 placed at x 140.
    const int width = std::min(owner->width() - 2 * margin, DesignPixels(*owner, 720));
    setFixedWidth(std::max(width, 100));
    adjustSize();
    move((owner->width() - this->width()) / 2, margin);
    raise();
}
