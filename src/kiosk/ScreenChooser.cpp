#include "ScreenChooser.h"

#include "DebugPrint.h"
#include "TextToInt.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>
#include <QWindow>

TScreenChooser::TScreenChooser(QWidget &window, const QString &choice)
    : QObject(&window), m_window(window), m_choice(choice)
{
    // Queued: the window system settles its own move of the window first.
    connect(qApp, &QGuiApplication::screenAdded, this, &TScreenChooser::Place, Qt::QueuedConnection);
    connect(qApp, &QGuiApplication::screenRemoved, this, &TScreenChooser::Place, Qt::QueuedConnection);
    connect(qApp, &QGuiApplication::primaryScreenChanged, this, &TScreenChooser::Place, Qt::QueuedConnection);
    Place();
}

QScreen *TScreenChooser::Chosen() const
{
    const QList<QScreen *> screens = QGuiApplication::screens();
    if (const std::optional<qint32> number = TextToInt(m_choice); number && *number >= 0 && *number < screens.size())
        return screens[*number];
    for (QScreen *screen : screens) {
        if (screen->name().compare(m_choice, Qt::CaseInsensitive) == 0)
            return screen;
    }
    return nullptr;
}

void TScreenChooser::Place()
{
    QScreen *target = Chosen();
    if (!target) {
        if (!m_missingReported)
            DebugPrint(
                QStringLiteral("Screen: no monitor \"%1\" here; the window goes to the primary monitor").arg(m_choice));
        m_missingReported = true;
        target = QGuiApplication::primaryScreen();
    } else {
        m_missingReported = false;
    }
    if (!target)
        return;
    const QRect area = target->geometry();
    if (m_window.isFullScreen()) {
        if (m_window.screen() == target && m_window.geometry() == area)
            return;
        // Out of full screen and back, so the window manager takes the new monitor.
        const Qt::WindowStates states = m_window.windowState();
        m_window.setWindowState(states & ~Qt::WindowFullScreen);
        if (QWindow *handle = m_window.windowHandle())
            handle->setScreen(target);
        m_window.setGeometry(area);
        m_window.setWindowState(states);
    } else if (m_window.screen() != target || !area.contains(m_window.geometry().center())) {
        if (QWindow *handle = m_window.windowHandle())
            handle->setScreen(target);
        QRect frame = m_window.geometry();
        frame.moveCenter(target->availableGeometry().center());
        m_window.setGeometry(frame);
    }
}
