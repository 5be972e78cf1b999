#pragma once

#include <QDateTime>
#include <QString>

// What the status page shows while the supervisor waits.
struct TStatusPageContent {
    QString ItemName;   // the item's display name
    QString WaitingFor; // what it waits for, e.g. "正在连接服务器…"
    QString ErrorText;  // why the last attempt failed
    QDateTime NextAttempt;
    int Attempts = 0; // failed so far; 0 shows no retry lines
};

// The text by which a status page can be recognised in the page's source.
inline const QString StatusPageMarker = QStringLiteral("quvdesk-status");

// The status page as a complete local HTML document (no request leaves the machine for it); every text is
// escaped. now is the time the countdown starts from.
QString RenderStatusPage(const TStatusPageContent &content, const QDateTime &now);
