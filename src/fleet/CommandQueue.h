#pragma once

#include "FleetPanel.h"
#include "FleetProtocol.h"
#include "RateWindow.h"

#include <QObject>

#include <deque>
#include <functional>

// Bounds what commands cost the panel: they are carried out one in each turn of the event loop, so that the page and
// the supervisor have their turns between them; at most MaxPerSecond are taken in any second and one screenshot a
// second, and at most MaxWaiting wait. Beyond that a command is refused at once with the reason.
class TCommandQueue : public QObject {
    Q_OBJECT
  public:
    static constexpr int MaxWaiting = 16;
    static constexpr int MaxPerSecond = 10;
    static constexpr qint64 ScreenshotIntervalMs = 1000;

    // Carries one command out; done hears how it ended (now or later).
    using TCarrier = std::function<void(const TFleetCommand &command, const TReplyDone &done)>;
    // Milliseconds on a clock that never goes back.
    using TClock = std::function<qint64()>;

    explicit TCommandQueue(TCarrier carrier, TClock clock = {}, QObject *parent = nullptr);

    // Takes a command to carry out in its turn; done hears its end, or at once why it was refused.
    void Offer(const TFleetCommand &command, const TReplyDone &done);
    int Waiting() const { return int(m_waiting.size()); }

  private:
    QString Refusal(const TFleetCommand &command, qint64 now);
    void CarryNext();

    struct TWaiting {
        TFleetCommand Command;
        TReplyDone Done;
    };
    TCarrier m_carrier;
    TClock m_clock;
    std::deque<TWaiting> m_waiting;
    TRateWindow m_perSecond{MaxPerSecond};
    qint64 m_lastScreenshot = 0;
    bool m_screenshotTaken = false;
    bool m_turnPosted = false;
};
