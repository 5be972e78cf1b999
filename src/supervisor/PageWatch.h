#pragma once

#include "RendererLookout.h"
#include "SupervisorOptions.h"
#include "SystemdNotifier.h"

#include <QObject>
#include <QTimer>

class TSupervisedWindow;

// The watchdog and the memory guard of the shown page: asks the page for heartbeats from the lookout's findings,
// tells the supervisor when a hang or the memory calls for a recovery, and feeds systemd while the page answers.
// Which of them apply follows what is on screen, as the supervisor sets it.
class TPageWatch : public QObject {
    Q_OBJECT
  public:
    enum class TWatched {
        Nothing,     // no page of the item, or the program ends after an error box
        Page,        // the item's page is loading or recovering: a hang counts, its memory not yet
        SettledPage, // the item's page is shown: a hang and its memory count
    };

    TPageWatch(TSupervisedWindow &window, const TSupervisorOptions &options, TSystemdNotifier &systemd,
               QObject *parent = nullptr);

    void Watch(TWatched watched) { m_watched = watched; }
    // The page answered a heartbeat.
    void Heartbeat();
    // A new page of the item is on screen: its render process may be another.
    void PageShown();
    // A box of the page opened or closed: while one is open the page waits for a person, which is no hang, however
    // long it takes.
    void PageDialogChanged(bool open);

  signals:
    // The item's page must be loaded again for reason, a text for the status (a view it re-created is new already).
    void RecoveryNeeded(const QString &reason);
    // A hang that no new view cured: the program ends (only when the options say it may).
    void GaveUp();

  private:
    void CheckHeartbeat();
    void CheckMemory(qint64 pid, qint64 pssKiB);
    void SetMemoryReloaded(bool reloaded);
    void FeedSystemd();

    TSupervisedWindow &m_window;
    const TSupervisorOptions &m_options;
    TSystemdNotifier &m_systemd;
    TRendererLookout m_lookout;
    QTimer m_systemdTimer;
    TWatched m_watched = TWatched::Nothing;
    qint64 m_lastHangStepMs = 0;   // SteadyMs of the last watchdog step
    int m_hangSteps = 0;           // watchdog steps taken since the page last answered: new view, again, end
    bool m_memoryReloaded = false; // the last memory check reloaded the page
    bool m_pageDialogOpen = false;
};
