/*
 * Offer refuses a command at once through done or queues it, and CarryNext hands one to the
 * carrier in each turn. m_turnPosted keeps at most one turn posted, however many commands wait.
 */
#include "CommandQueue.h"

#include <QElapsedTimer>

TCommandQueue::TCommandQueue(TCarrier carrier, TClock clock, QObject *parent)
    : QObject(parent), m_carrier(std::move(carrier)), m_clock(std::move(clock))
{
    if (!m_clock) {
        // std::function needs a copyable callable, so the timer is shared. It starts at the first
        // reading.
        m_clock = [timer = std::make_shared<QElapsedTimer>()] {
            if (!timer->isValid())
                timer->start();
            return timer->elapsed();
        };
    }
}

QString TCommandQueue::Refusal(const TFleetCommand &command, qint64 now)
{
    // The flag lets the first screenshot pass while the clock still reads less than the interval.
    if (command.Cmd == TFleetCommand::Screenshot && m_screenshotTaken && now - m_lastScreenshot < ScreenshotIntervalMs)
        return QStringLiteral("at most one screenshot a second: the last one was taken %1 ms ago")
            .arg(now - m_lastScreenshot);
    if (!m_perSecond.Fits(now))
        return QStringLiteral("too many commands: at most %1 a second are taken").arg(MaxPerSecond);
    if (int(m_waiting.size()) >= MaxWaiting)
        return QStringLiteral("too many commands: %1 are waiting").arg(MaxWaiting);
    return QString();
}

void TCommandQueue::Offer(const TFleetCommand &command, const TReplyDone &done)
{
    const qint64 now = m_clock();
    if (const QString why = Refusal(command, now); !why.isEmpty())
        return done(why, {});
    // Counted after all checks, so a refused command uses up nothing.
    m_perSecond.Take(now);
    if (command.Cmd == TFleetCommand::Screenshot) {
        m_lastScreenshot = now;
        m_screenshotTaken = true;
    }
    m_waiting.push_back({command, done});
    if (!m_turnPosted) {
        m_turnPosted = true;
        QMetaObject::invokeMethod(this, &TCommandQueue::CarryNext, Qt::QueuedConnection);
    }
}

void TCommandQueue::CarryNext()
{
    m_turnPosted = false;
    if (m_waiting.empty())
        return;
    // The command leaves the queue and the next turn is posted before the carrier runs, so the
    // carrier may call Offer itself.
    const TWaiting next = std::move(m_waiting.front());
    m_waiting.pop_front();
    if (!m_waiting.empty()) {
        m_turnPosted = true;
        QMetaObject::invokeMethod(this, &TCommandQueue::CarryNext, Qt::QueuedConnection);
    }
    m_carrier(next.Command, next.Done);
}
