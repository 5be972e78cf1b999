/*
 * Turns bursts of focus and cursor changes into one signal: each change restarts a single-shot
 * timer, and when it runs out the focus object is asked whether it takes text. With changes at 0
 * and 100 ms, Settled comes once, at about 250 ms.
 */
#include "TextFocusWatch.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QInputMethod>
#include <QInputMethodQueryEvent>

namespace {

constexpr int SettleMs = 150;

} // namespace

TTextFocusWatch::TTextFocusWatch(QObject *parent) : QObject(parent)
{
    m_settle.setSingleShot(true);
    m_settle.setInterval(SettleMs);
    connect(&m_settle, &QTimer::timeout, this, [this] { emit Settled(FocusTakesText()); });
    const auto recheck = [this] { m_settle.start(); };
    connect(qGuiApp, &QGuiApplication::focusObjectChanged, this, recheck);
    // The page reports a field taking or losing focus through the input method's queries.
    connect(QGuiApplication::inputMethod(), &QInputMethod::cursorRectangleChanged, this, recheck);
}

bool TTextFocusWatch::FocusTakesText()
{
    QObject *focus = QGuiApplication::focusObject();
    if (!focus)
        return false;
    QInputMethodQueryEvent query(Qt::ImEnabled);
    QCoreApplication::sendEvent(focus, &query);
    // An object that leaves the query unanswered gives an invalid value, which reads as false.
    return query.value(Qt::ImEnabled).toBool();
}
