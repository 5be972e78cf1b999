#include "OnScreenKeyboard.h"

#include "DebugPrint.h"

#include <QCoreApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QInputMethod>
#include <QInputMethodQueryEvent>
#include <QWidget>
#include <QWindow>

#include <xcb/xcb.h>

#include <utility>

namespace {

constexpr int SettleMs = 150;
constexpr int EndWaitMs = 2000;
constexpr int ResizeRepeatMs = 250;
constexpr int ResizeRepeats = 16;
constexpr int EmbeddedHeightPercent = 38; // of the host's height: keys a finger can hit, the field still seen

// True when the object with the keyboard focus takes text: a field of the page, a line edit of a dialog.
bool FocusTakesText()
{
    QObject *focus = QGuiApplication::focusObject();
    if (!focus)
        return false;
    QInputMethodQueryEvent query(Qt::ImEnabled);
    QCoreApplication::sendEvent(focus, &query);
    return query.value(Qt::ImEnabled).toBool();
}

xcb_connection_t *X11Connection()
{
    auto *x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    return x11 ? x11->connection() : nullptr;
}

} // namespace

bool IsEmbeddedKeyboard(const QString &setting)
{
    return setting.trimmed() == QLatin1String("1");
}

QString KeyboardCommand(const QString &setting)
{
    const QString value = setting.trimmed();
    if (value.isEmpty() || value == QLatin1String("0"))
        return QString();
    return IsEmbeddedKeyboard(value) ? QStringLiteral("onboard --xid") : value;
}

TOnScreenKeyboard::TOnScreenKeyboard(const QString &commandLine, QWidget *host, QObject *parent)
    : QObject(parent), m_host(host)
{
    m_arguments = QProcess::splitCommand(commandLine);
    m_program = m_arguments.isEmpty() ? QString() : m_arguments.takeFirst();
    m_settle.setSingleShot(true);
    m_settle.setInterval(SettleMs);
    connect(&m_settle, &QTimer::timeout, this, &TOnScreenKeyboard::Settle);
    const auto recheck = [this] { m_settle.start(); };
    connect(qGuiApp, &QGuiApplication::focusObjectChanged, this, recheck);
    // The page reports a field taking or losing focus through the input method's queries.
    connect(QGuiApplication::inputMethod(), &QInputMethod::cursorRectangleChanged, this, recheck);
    connect(&m_process, &QProcess::errorOccurred, this, [this](QProcess::ProcessError error) {
        if (error != QProcess::FailedToStart)
            return;
        m_failed = true; // once: a missing program is not looked for at every field
        DebugPrint(QStringLiteral("OnScreenKeyboard: cannot start ") + m_program + QStringLiteral(": ") +
                   m_process.errorString());
    });
    connect(&m_process, &QProcess::readyReadStandardOutput, this, &TOnScreenKeyboard::ReadWindowId);
    connect(&m_process, &QProcess::finished, this, [this] {
        delete m_embedded;
        m_output.clear();
        const bool wasEnded = std::exchange(m_ending, false);
        if (wasEnded && m_wanted) // a field took focus again while it was ending
            Show();
    });
    if (m_host && !X11Connection()) {
        m_failed = true;
        DebugPrint(QStringLiteral("OnScreenKeyboard: the embedded keyboard needs X11; not available on this display"));
    }
    if (m_host)
        m_host->installEventFilter(this);
    m_resize.setInterval(ResizeRepeatMs);
    connect(&m_resize, &QTimer::timeout, this, [this] {
        PlaceEmbedded();
        if (++m_settleSize >= ResizeRepeats)
            m_resize.stop();
    });
}

TOnScreenKeyboard::~TOnScreenKeyboard()
{
    m_process.disconnect(this);
    delete m_embedded;
    if (m_process.state() == QProcess::NotRunning)
        return;
    m_process.terminate();
    if (!m_process.waitForFinished(EndWaitMs)) {
        m_process.kill();
        m_process.waitForFinished(EndWaitMs);
    }
}

bool TOnScreenKeyboard::IsShown() const
{
    if (m_host)
        return m_embedded && m_embedded->isVisible();
    return m_process.state() != QProcess::NotRunning;
}

bool TOnScreenKeyboard::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_host && event->type() == QEvent::Resize)
        PlaceEmbedded();
    return QObject::eventFilter(watched, event);
}

void TOnScreenKeyboard::Settle()
{
    m_wanted = FocusTakesText();
    if (m_wanted)
        Show();
    else
        Hide();
}

void TOnScreenKeyboard::Show()
{
    if (m_embedded) {
        PlaceEmbedded();
        m_embedded->show();
        m_embedded->raise();
        return;
    }
    if (m_failed || m_program.isEmpty() || m_process.state() != QProcess::NotRunning)
        return; // an embedded keyboard still starting shows once it names its window
    m_process.setProcessChannelMode(m_host ? QProcess::ForwardedErrorChannel : QProcess::ForwardedChannels);
    m_process.start(m_program, m_arguments);
}

void TOnScreenKeyboard::Hide()
{
    if (m_host) {
        if (m_embedded)
            m_embedded->hide(); // the program stays, so the next field shows it at once
        return;
    }
    if (m_process.state() == QProcess::NotRunning)
        return;
    m_ending = true;
    m_process.terminate();
}

void TOnScreenKeyboard::ReadWindowId()
{
    m_output += m_process.readAllStandardOutput();
    if (!m_host || m_embedded || !m_output.contains('\n'))
        return;
    bool isNumber = false;
    const WId id = m_output.left(m_output.indexOf('\n')).trimmed().toULongLong(&isNumber);
    if (!isNumber || id == 0) {
        DebugPrint(QStringLiteral("OnScreenKeyboard: ") + m_program + QStringLiteral(" named no window to embed"));
        return;
    }
    m_embeddedId = id;
    QWindow *keyboard = QWindow::fromWinId(id);
    m_embedded = QWidget::createWindowContainer(keyboard, m_host);
    m_embedded->setObjectName(QStringLiteral("OnScreenKeyboard"));
    m_embedded->setFocusPolicy(Qt::NoFocus); // typing goes to the field, not to the keyboard
    m_embedded->hide();
    // A starting program sizes its window once more after naming it; sized again until it has settled.
    m_settleSize = 0;
    m_resize.start();
    if (m_wanted)
        Show();
}

QRect TOnScreenKeyboard::EmbeddedRect() const
{
    const int height = m_host->height() * EmbeddedHeightPercent / 100;
    return QRect(0, m_host->height() - height, m_host->width(), height);
}

void TOnScreenKeyboard::PlaceEmbedded()
{
    if (!m_embedded || !m_host)
        return;
    m_embedded->setGeometry(EmbeddedRect());
    // The container does not size a foreign window; the keyboard fills it when the window itself is sized.
    if (xcb_connection_t *x11 = X11Connection()) {
        const qreal ratio = m_embedded->devicePixelRatioF();
        const uint32_t size[] = {uint32_t(m_embedded->width() * ratio), uint32_t(m_embedded->height() * ratio)};
        xcb_configure_window(x11, uint32_t(m_embeddedId), XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT, size);
        xcb_flush(x11);
    }
}
