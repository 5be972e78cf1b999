#pragma once

#include "DisplaySchedule.h"
#include "DisplaySwitch.h"

#include <QDateTime>
#include <QObject>
#include <QTimer>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

// When the display is on: the schedule's times (none: always), a command that holds it on or off until "auto", and a
// touch, click or key while it is dark, which lights it for the wake time and is not passed on (the first touch on a
// dark screen must not press a button of the page). The page runs on while the display is dark. The schedule's wall
// times are checked at each change, at least every minute and when the clock is set, so that daylight saving and a
// clock set after boot move the changes with them.
class TDisplayPower : public QObject {
    Q_OBJECT
  public:
    // The wall time now; the display's way, made when it first goes dark.
    using TClock = std::function<QDateTime()>;
    using TSwitchMaker = std::function<std::unique_ptr<TDisplaySwitch>()>;

    TDisplayPower(std::optional<TDisplaySchedule> schedule, std::chrono::milliseconds wakeTime, TSwitchMaker makeSwitch,
                  TClock clock = {}, QObject *parent = nullptr);
    // Lights the display.
    ~TDisplayPower() override;

    // "on" and "off" hold the display so, "auto" gives it back to the schedule; empty when done, else why not.
    QString Command(const QString &mode);
    // True while the display is on.
    bool Lit() const { return m_lit; }
    // "on", "off" (by command) or "schedule-off".
    QString StateText() const;
    // Reads the clock and follows the schedule; the timers call it.
    void Recheck();
    // The way the display is switched; null until it first went dark.
    TDisplaySwitch *Switch() const { return m_switch.get(); }

  signals:
    // Lit or the state text changed.
    void Changed();

  protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

  private:
    enum class THold { None, On, Off };
    bool WantLit() const;
    void Apply();
    void Wake();

    std::optional<TDisplaySchedule> m_schedule;
    TSwitchMaker m_makeSwitch;
    std::unique_ptr<TDisplaySwitch> m_switch;
    TClock m_clock;
    QTimer m_recheck;
    QTimer m_wakeEnd;
    THold m_hold = THold::None;
    bool m_scheduleOn = true;
    bool m_woken = false;
    bool m_lit = true;
    bool m_filtering = false;
    bool m_swallowing = false; // the gesture that woke the display is still going on
    QString m_told;            // the state last reported
};

struct TpcConfigFlags;

// The display's power from "DisplaySchedule=" and "DisplayWakeMinutes=" for window; a schedule that cannot be read
// is said on standard error and the display stays on.
TDisplayPower *MakeDisplayPower(const TpcConfigFlags &config, QWidget &window, QObject *parent);
