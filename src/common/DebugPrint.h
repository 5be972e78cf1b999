#pragma once

#include <QLoggingCategory>
#include <QString>

#include <functional>

// The programs' diagnostic lines, one category each part, filtered as Qt's own with QT_LOGGING_RULES (e.g.
// "quvdesk.fleet.info=false"). Info and above are on by default.
Q_DECLARE_LOGGING_CATEGORY(LogGeneral) // quvdesk: what belongs to no part below
Q_DECLARE_LOGGING_CATEGORY(LogPage)    // quvdesk.page: loading, supervising and recovering the page
Q_DECLARE_LOGGING_CATEGORY(LogKiosk)   // quvdesk.kiosk: full screen, screens, keyboard, exit lock, page policy
Q_DECLARE_LOGGING_CATEGORY(LogFleet)   // quvdesk.fleet: the fleet link
Q_DECLARE_LOGGING_CATEGORY(LogData)    // quvdesk.data: data file, configuration, archives, service addresses
Q_DECLARE_LOGGING_CATEGORY(LogDialogs) // quvdesk.dialogs: the boxes shown, at debug level (off by default)

// Writes one diagnostic line of that category and level to standard error, when the category has the level on;
// callable from any thread. When standard error is the journal, the line starts with its syslog priority
// (sd-daemon.h's "<4>" for a warning, "<6>" for info), so that the journal files it at that level.
void DebugPrint(const QLoggingCategory &category, QtMsgType type, const QString &text);
// A failure or something an operator should look at.
inline void LogWarning(const QLoggingCategory &category, const QString &text)
{
    DebugPrint(category, QtWarningMsg, text);
}
// A step of normal work.
inline void LogInfo(const QLoggingCategory &category, const QString &text)
{
    DebugPrint(category, QtInfoMsg, text);
}
// A detail for support staff, off unless QT_LOGGING_RULES turns the category's debug level on.
inline void LogDebug(const QLoggingCategory &category, const QString &text)
{
    DebugPrint(category, QtDebugMsg, text);
}
// A warning of the general category.
inline void DebugPrint(const QString &text)
{
    LogWarning(LogGeneral(), text);
}

// When standard error is the journal, gives Qt's own messages (qWarning(), the engine's and the platform's) their
// priorities too. Called once, before the application object.
void UseJournalPriorities();

// True when JOURNAL_STREAM ("DEVICE:INODE", decimal) names the file of standard error, as systemd sets it for a
// service whose standard error is the journal.
bool IsJournalStream(const QByteArray &journalStream, int fd);

// Replaces where DebugPrint lines go (their text, without a priority), for tests; an empty function restores
// standard error.
void SetDebugPrintSink(std::function<void(const QString &)> sink);
