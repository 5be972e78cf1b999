/*
 * Decides whether the display should be lit and drives a display switch and an application-wide
 * event filter to match. Timers, clock changes, commands and waking input set members such as
 * m_scheduleOn, m_hold and m_woken, then go through Apply, which compares the wanted state with
 * m_lit and acts on differences. The switch is made when the display first goes dark. While it is
 * dark, the filter swallows input, and a gesture that starts then lights the display until
 * m_wakeEnd fires. MakeDisplayPower builds the object from the configuration.
 */
#include "DisplayPower.h"

#include "ClockChangeWatch.h"
#include "common/DebugPrint.h"
#include "items/ConfigFlags.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QMouseEvent>

#include <algorithm>

namespace {

// The schedule is looked at no less often, so that a clock that jumped or a changed zone are followed within it.
constexpr qint64 RecheckMs = 60 * 1000;
// Past the change itself, so that the wall time read then is on the new side of it.
constexpr qint64 ChangeMarginMs = 20;
constexpr int DefaultWakeMinutes = 5;
constexpr int MaxWakeMinutes = 24 * 60;

bool StartsGesture(QEvent::Type type)
{
    switch (type) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
    case QEvent::TouchBegin:
    case QEvent::KeyPress:
    case QEvent::Wheel:
    case QEvent::TabletPress:
        return true;
    default:
        return false;
    }
}

bool EndsGesture(const QEvent *event)
{
    switch (event->type()) {
    case QEvent::MouseButtonRelease:
        // With two buttons down, releasing one leaves the other in buttons(), so the gesture goes
        // on until the last is up.
        return static_cast<const QMouseEvent *>(event)->buttons() == Qt::NoButton;
    case QEvent::TouchEnd:
    case QEvent::TouchCancel:
    case QEvent::TabletRelease:
    // A wheel step has no release, so it both starts and ends a gesture.
    case QEvent::Wheel:
        return true;
    case QEvent::KeyRelease:
        // A held key repeats as release and press pairs; only the real release counts.
        return !static_cast<const QKeyEvent *>(event)->isAutoRepeat();
    default:
        return false;
    }
}

bool IsInput(QEvent::Type type)
{
    switch (type) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::TouchCancel:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::ShortcutOverride:
    case QEvent::Wheel:
    case QEvent::TabletPress:
    case QEvent::TabletMove:
    case QEvent::TabletRelease:
    case QEvent::ContextMenu:
        return true;
    default:
        return false;
    }
}

} // namespace

TDisplayPower::TDisplayPower(std::optional<TDisplaySchedule> schedule, std::chrono::milliseconds wakeTime,
                             TSwitchMaker makeSwitch, TClock clock, QObject *parent)
    : QObject(parent), m_schedule(std::move(schedule)), m_makeSwitch(std::move(makeSwitch)),
      m_clock(clock ? std::move(clock) : [] { return QDateTime::currentDateTime(); })
{
    m_recheck.setSingleShot(true);
    connect(&m_recheck, &QTimer::timeout, this, &TDisplayPower::Recheck);
    m_wakeEnd.setSingleShot(true);
    m_wakeEnd.setInterval(wakeTime);
    connect(&m_wakeEnd, &QTimer::timeout, this, [this] {
        m_woken = false;
        Apply();
    });
    if (m_schedule)
        connect(new TClockChangeWatch(this), &TClockChangeWatch::ClockSet, this, &TDisplayPower::Recheck);
    // Taken while m_lit is still true, so the Recheck below reports the state only if it starts
    // out dark.
    m_told = StateText();
    Recheck();
}

TDisplayPower::~TDisplayPower()
{
    if (m_filtering)
        qApp->removeEventFilter(this);
    if (m_switch)
        m_switch->SetOn(true);
}

QString TDisplayPower::Command(const QString &mode)
{
    if (mode == QLatin1String("on"))
        m_hold = THold::On;
    else if (mode == QLatin1String("off"))
        m_hold = THold::Off;
    else if (mode == QLatin1String("auto"))
        m_hold = THold::None;
    else
        return QStringLiteral("the display mode must be \"on\", \"off\" or \"auto\"");
    // A command ends a running wake time, so "off" darkens the display at once even just after a
    // touch.
    m_woken = false;
    m_wakeEnd.stop();
    Apply();
    return QString();
}

QString TDisplayPower::StateText() const
{
    if (m_lit)
        return QStringLiteral("on");
    return m_hold == THold::Off ? QStringLiteral("off") : QStringLiteral("schedule-off");
}

void TDisplayPower::Recheck()
{
    if (m_schedule) {
        const QDateTime now = m_clock();
        m_scheduleOn = m_schedule->IsOn(now);
        const QDateTime next = m_schedule->NextChange(now);
        // A change 10 s away arms the timer for 10020 ms, one 3 hours away for 60000. Without a
        // coming change the timer is not armed, and ClockSet still leads here.
        if (next.isValid())
            m_recheck.start(int(std::clamp<qint64>(now.msecsTo(next) + ChangeMarginMs, 0, RecheckMs)));
    }
    Apply();
}

bool TDisplayPower::WantLit() const
{
    // A wake outranks even a held "off", so a touch lights the screen for the wake time then too.
    if (m_woken || m_hold == THold::On)
        return true;
    return m_hold == THold::None && m_scheduleOn;
}

void TDisplayPower::Apply()
{
    const bool lit = WantLit();
    if (lit != m_lit) {
        m_lit = lit;
        // Without a maker or a switch m_lit changes all the same, and input is still swallowed.
        if (!lit && !m_switch && m_makeSwitch) {
            m_switch = m_makeSwitch();
            if (m_switch)
                LogInfo(LogKiosk(), QStringLiteral("Display power: switched by ") + m_switch->Way());
        }
        if (m_switch)
            m_switch->SetOn(lit);
    }
    // Input is looked at only while the display is dark or the gesture that lit it goes on.
    const bool filter = !m_lit || m_swallowing;
    if (filter != m_filtering) {
        m_filtering = filter;
        if (filter)
            qApp->installEventFilter(this);
        else
            qApp->removeEventFilter(this);
    }
    // The text can change while m_lit does not, as when "off" comes during scheduled darkness:
    // "schedule-off" becomes "off".
    if (const QString state = StateText(); state != m_told) {
        m_told = state;
        LogInfo(LogKiosk(), QStringLiteral("Display power: the display is %1").arg(state));
        emit Changed();
    }
}

void TDisplayPower::Wake()
{
    m_woken = true;
    m_wakeEnd.start();
    Apply();
}

bool TDisplayPower::eventFilter(QObject *, QEvent *event)
{
    const QEvent::Type type = event->type();
    if (!IsInput(type))
        return false;
    if (!m_lit && StartsGesture(type)) {
        // Set before Wake, whose Apply would otherwise remove the filter and let the rest of the
        // gesture reach the page.
        m_swallowing = true;
        Wake();
    }
    if (m_swallowing && EndsGesture(event)) {
        // The events Qt makes of this one (a touch's mouse release) come before the next turn, and go too.
        QTimer::singleShot(0, this, [this] {
            m_swallowing = false;
            Apply();
        });
    }
    // A swallowed shortcut override keeps the shortcut from firing.
    event->accept();
    return true;
}

TDisplayPower *MakeDisplayPower(const TpcConfigFlags &config, QWidget &window, QObject *parent)
{
    std::optional<TDisplaySchedule> schedule;
    if (config.Has(QStringLiteral("DisplaySchedule"))) {
        QString error;
        schedule = TDisplaySchedule::Parse(config.Text(QStringLiteral("DisplaySchedule")), &error);
        if (!schedule)
            LogWarning(LogKiosk(), QStringLiteral("DisplaySchedule ignored, the display stays on: %1").arg(error));
    }
    int wakeMinutes = config.Int(QStringLiteral("DisplayWakeMinutes"), DefaultWakeMinutes);
    // 0 or 1441 falls back to 5 rather than to the nearest limit.
    if (wakeMinutes < 1 || wakeMinutes > MaxWakeMinutes)
        wakeMinutes = DefaultWakeMinutes;
    // The maker keeps a reference to window and uses it when the display first goes dark, so
    // window must still exist then.
    return new TDisplayPower(
        std::move(schedule), std::chrono::minutes(wakeMinutes), [&window] { return ChooseDisplaySwitch(window); }, {},
        parent);
}
