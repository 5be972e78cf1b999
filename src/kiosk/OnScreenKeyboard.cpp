#include "OnScreenKeyboard.h"

#include "KeyboardSetting.h"
#include "TextFocusWatch.h"
#include "common/DebugPrint.h"

#include <QApplication>
#include <QEvent>
#include <QInputMethod>
#include <QQmlError>
#include <QQuickItem>
#include <QQuickWidget>
#include <QScreen>
#include <QTimer>
#include <QWidget>
#include <QtMath>

#include <algorithm>
#include <utility>

namespace {

constexpr int HomeHeightPercent = 45;    // of the kiosk's height at most, so the page's field stays in sight
constexpr int DialogKeyboardWidth = 800; // keys a finger can hit below a small dialog, where the screen allows

const QUrl KeyboardSource(QStringLiteral("qrc:/kiosk/Keyboard.qml"));

} // namespace

TOnScreenKeyboard::TOnScreenKeyboard(QWidget &home, QObject *parent)
    : QObject(parent), m_home(&home), m_focus(new TTextFocusWatch(this))
{
    if (!BuiltInKeyboardActive()) {
        m_failed = true;
        LogWarning(LogKiosk(), QStringLiteral("OnScreenKeyboard: the input method was not chosen before the start"));
        return;
    }
    connect(m_focus, &TTextFocusWatch::Settled, this, &TOnScreenKeyboard::Follow);
    // The keyboard's own hide key, and a tap on a field that asks for it again.
    connect(QGuiApplication::inputMethod(), &QInputMethod::visibleChanged, this, [this] {
        if (!QGuiApplication::inputMethod()->isVisible())
            Hide();
        else if (TTextFocusWatch::FocusTakesText())
            Follow(true);
    });
    // Loaded before the first field: a keyboard that first loads with a field focused has no input method for it.
    CreatePanel();
}

TOnScreenKeyboard::~TOnScreenKeyboard()
{
    RestoreDialog();
    delete m_panel;
}

bool TOnScreenKeyboard::IsShown() const
{
    return m_panel && m_panel->isVisible();
}

QWidget *TOnScreenKeyboard::Panel() const
{
    return m_panel;
}

bool TOnScreenKeyboard::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_host) {
        if (event->type() == QEvent::Resize)
            Place();
        else if (event->type() == QEvent::Hide)
            Hide(); // a dialog that closes takes the keyboard with it otherwise
    }
    return QObject::eventFilter(watched, event);
}

void TOnScreenKeyboard::Follow(bool takesText)
{
    QWidget *focus = QApplication::focusWidget();
    if (!takesText || !focus) {
        Hide();
        return;
    }
    ShowIn(*focus->window());
    if (IsShown() && !QGuiApplication::inputMethod()->isVisible())
        QGuiApplication::inputMethod()->show(); // a field that took the focus without a tap
}

bool TOnScreenKeyboard::CreatePanel()
{
    if (m_panel)
        return true;
    if (m_failed || !m_home)
        return false;
    m_panel = new QQuickWidget(m_home);
    m_panel->setObjectName(QStringLiteral("OnScreenKeyboard"));
    m_panel->setFocusPolicy(Qt::NoFocus); // typing stays in the field
    m_panel->setResizeMode(QQuickWidget::SizeRootObjectToView);
    m_panel->hide();
    m_panel->setSource(KeyboardSource);
    if (m_panel->status() != QQuickWidget::Ready || !m_panel->rootObject()) {
        m_failed = true; // once: the virtual keyboard's QML module is not installed
        QString reason;
        for (const QQmlError &error : m_panel->errors())
            reason += QStringLiteral(" ") + error.toString();
        LogWarning(LogKiosk(), QStringLiteral("OnScreenKeyboard: the keyboard cannot load:") + reason);
        delete m_panel;
        return false;
    }
    return true;
}

void TOnScreenKeyboard::ShowIn(QWidget &host)
{
    if (!CreatePanel())
        return;
    if (m_host != &host) {
        Hide();
        m_host = &host;
        m_host->installEventFilter(this);
        m_panel->setParent(m_host);
        if (m_host != m_home) {
            GrowDialog(*m_host);
            // Without a window manager nobody gives a new dialog the display's input focus, and the first tap on
            // a key would only give it; the keyboard's window asks for it.
            m_host->activateWindow();
        }
    }
    Place();
    const bool wasShown = m_panel->isVisible();
    m_panel->show();
    m_panel->raise();
    if (!wasShown)
        QTimer::singleShot(0, m_panel, [panel = m_panel.data()] {
            // Qt Quick's layouts (6.4) leave keys that turned visible while the keyboard was hidden at no width
            // until their row is laid out again; a change of width does that.
            const QRect place = panel->geometry();
            panel->setGeometry(place.adjusted(0, 0, 1, 0));
            panel->setGeometry(place);
        });
}

void TOnScreenKeyboard::Hide()
{
    if (m_host)
        m_host->removeEventFilter(this);
    RestoreDialog();
    m_host = nullptr;
    if (!m_panel)
        return;
    m_panel->hide();
    if (m_home && m_panel->parentWidget() != m_home)
        m_panel->setParent(m_home);
}

int TOnScreenKeyboard::PanelHeight(int width) const
{
    QQuickItem *panel = m_panel->rootObject();
    panel->setWidth(width);
    return qCeil(panel->implicitHeight());
}

void TOnScreenKeyboard::Place()
{
    if (!m_panel || !m_host)
        return;
    int width = m_host->width();
    int height = PanelHeight(width);
    if (m_host == m_home) {
        const int most = m_host->height() * HomeHeightPercent / 100;
        if (height > most) { // a narrower keyboard, centred, keeps its proportions
            width = width * most / height;
            height = PanelHeight(width);
        }
    }
    m_panel->setGeometry((m_host->width() - width) / 2, m_host->height() - height, width, height);
}

void TOnScreenKeyboard::GrowDialog(QWidget &dialog)
{
    m_dialogMargins = dialog.contentsMargins();
    m_dialogGeometry = dialog.geometry();
    m_dialogGrown = true;
    const QRect screen = dialog.screen()->availableGeometry();
    const int frameWidth = dialog.frameGeometry().width() - dialog.width();
    const int width = std::max(dialog.width(), std::min(screen.width() - frameWidth, DialogKeyboardWidth));
    const int height = PanelHeight(width);
    QMargins margins = m_dialogMargins;
    margins.setBottom(margins.bottom() + height);
    dialog.setContentsMargins(margins);
    const QPoint centre = dialog.frameGeometry().center();
    dialog.resize(width, dialog.height() + height);
    // Where the window system lets a program place its windows (X11), the grown dialog stays centred where it was
    // and on its screen.
    const QSize frame = dialog.frameGeometry().size();
    const int left = std::clamp(centre.x() - frame.width() / 2, screen.left(),
                                std::max(screen.left(), screen.right() + 1 - frame.width()));
    const int top = std::clamp(centre.y() - frame.height() / 2, screen.top(),
                               std::max(screen.top(), screen.bottom() + 1 - frame.height()));
    dialog.move(left, top);
}

void TOnScreenKeyboard::RestoreDialog()
{
    if (!std::exchange(m_dialogGrown, false) || !m_host)
        return;
    m_host->setContentsMargins(m_dialogMargins);
    m_host->setGeometry(m_dialogGeometry);
}
