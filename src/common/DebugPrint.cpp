#include "DebugPrint.h"

#include <cstdio>
#include <mutex>

#include <sys/stat.h>
#include <systemd/sd-daemon.h>
#include <unistd.h>

Q_LOGGING_CATEGORY(LogGeneral, "quvdesk", QtInfoMsg)
Q_LOGGING_CATEGORY(LogPage, "quvdesk.page", QtInfoMsg)
Q_LOGGING_CATEGORY(LogKiosk, "quvdesk.kiosk", QtInfoMsg)
Q_LOGGING_CATEGORY(LogFleet, "quvdesk.fleet", QtInfoMsg)
Q_LOGGING_CATEGORY(LogData, "quvdesk.data", QtInfoMsg)
Q_LOGGING_CATEGORY(LogDialogs, "quvdesk.dialogs", QtInfoMsg)

namespace {

std::mutex sinkMutex;
std::function<void(const QString &)> sink;

const char *Priority(QtMsgType type)
{
    switch (type) {
    case QtDebugMsg:
        return SD_DEBUG;
    case QtInfoMsg:
        return SD_INFO;
    case QtWarningMsg:
        return SD_WARNING;
    case QtCriticalMsg:
        return SD_ERR;
    case QtFatalMsg:
        return SD_CRIT;
    }
    return SD_WARNING;
}

bool StandardErrorIsJournal()
{
    // Standard error stays where the program started with it, so this is read once.
    static const bool journal = IsJournalStream(qgetenv("JOURNAL_STREAM"), STDERR_FILENO);
    return journal;
}

// One line of text (each of its lines, when it holds several) on standard error, with its priority for the journal.
void WriteLine(QtMsgType type, const QString &text)
{
    QByteArray line = text.toUtf8();
    if (StandardErrorIsJournal()) {
        // The journal reads a priority at the start of each line.
        const QByteArray priority(Priority(type));
        line.replace('\n', '\n' + priority);
        line.prepend(priority);
    }
    line += '\n';
    std::fwrite(line.constData(), 1, size_t(line.size()), stderr);
    std::fflush(stderr);
}

} // namespace

bool IsJournalStream(const QByteArray &journalStream, int fd)
{
    const qsizetype colon = journalStream.indexOf(':');
    if (colon < 0)
        return false;
    bool deviceOk = false;
    bool inodeOk = false;
    const qulonglong device = journalStream.left(colon).toULongLong(&deviceOk);
    const qulonglong inode = journalStream.mid(colon + 1).toULongLong(&inodeOk);
    struct stat file {};
    return deviceOk && inodeOk && ::fstat(fd, &file) == 0 && qulonglong(file.st_dev) == device &&
           qulonglong(file.st_ino) == inode;
}

void DebugPrint(const QLoggingCategory &category, QtMsgType type, const QString &text)
{
    if (!category.isEnabled(type))
        return;
    std::lock_guard lock(sinkMutex);
    if (sink) {
        sink(text);
        return;
    }
    WriteLine(type, text);
}

void UseJournalPriorities()
{
    // Elsewhere Qt's own handler stays, with its console and QT_MESSAGE_PATTERN habits.
    if (StandardErrorIsJournal())
        qInstallMessageHandler([](QtMsgType type, const QMessageLogContext &context, const QString &message) {
            WriteLine(type, qFormatLogMessage(type, context, message));
        });
}

void SetDebugPrintSink(std::function<void(const QString &)> newSink)
{
    std::lock_guard lock(sinkMutex);
    sink = std::move(newSink);
}
