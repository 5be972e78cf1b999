#pragma once

#include <QDateTime>
#include <QMetaType>
#include <QString>

// What the supervisor is doing about the shown item's page.
enum class TSupervisorState {
    Starting,   // the first login and page load of the run
    Waiting,    // the status page is shown until the next attempt
    Shown,      // the item's page is on screen and answers
    Recovering, // a reload, re-login or new view is under way
};

// The supervisor's state as others (the fleet link, tests) see it.
struct TSupervisorStatus {
    TSupervisorState State = TSupervisorState::Starting;
    QString ErrorText;      // why it waits or recovers; empty once the page is shown
    quint32 Loads = 0;      // item page loads that ended well
    quint32 Relogins = 0;   // successful logins after the page was first shown
    quint32 Recoveries = 0; // reloads and new views after a crash, hang, memory limit or failed load
    QDateTime Since;        // when State was entered
    int Attempts = 0;       // attempts made in the current wait
    QDateTime NextAttempt;  // when the next attempt starts, while waiting
};
Q_DECLARE_METATYPE(TSupervisorStatus)

// "starting", "waiting", "shown" or "recovering".
QString StateName(TSupervisorState state);
