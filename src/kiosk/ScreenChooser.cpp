#include "ScreenChooser.h"

#include "common/DebugPrint.h"
#include "common/TextToInt.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>
#include <QWindow>

#include <xcb/xcb.h>

#include <cstdlib>
#include <utility>

namespace {

// The X screen the display name chooses, and the display's number.
std::pair<int, int> DisplayAndXScreen()
{
    char *host = nullptr;
    int display = 0;
    int screen = 0;
    if (xcb_parse_display(nullptr, &host, &display, &screen))
        std::free(host);
    return {display, screen};
}

} // namespace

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
    // A monitor of another X screen of the display: the window would be made anew there, where no window manager
    // of this screen holds it full screen; the display name chooses the X screen instead.
    if (target && !QGuiApplication::primaryScreen()->virtualSiblings().contains(target)) {
        if (!std::exchange(m_otherXScreenReported, true)) {
            const auto [display, screen] = DisplayAndXScreen();
            LogWarning(LogKiosk(),
                       QStringLiteral("Screen: monitor \"%1\" is on another X screen of this display; the window "
                                      "stays on X screen %2: start the runner with DISPLAY=:%3.N for X screen N")
                           .arg(m_choice)
                           .arg(screen)
                           .arg(display));
        }
        target = QGuiApplication::primaryScreen();
    } else if (!target) {
        if (!m_missingReported)
            LogWarning(
                LogKiosk(),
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
