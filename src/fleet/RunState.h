#pragma once

#include <QDateTime>
#include <QString>

// The runner's state as the fleet reports it: what the panel shows and since when, with counters since start.
struct TRunState {
    QString State = QStringLiteral("starting"); // "starting", "waiting", "shown" or "recovering"
    QString Error;                              // why it is waiting
    QDateTime Since = QDateTime::currentDateTimeUtc();
    int Loads = 0;
    int Relogins = 0;
    int Recoveries = 0;

    bool operator==(const TRunState &) const = default;
};
