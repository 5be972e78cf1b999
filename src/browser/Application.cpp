/*
 * Turns escaping exceptions into an error box and a failing exit code at two levels: notify guards
 * the delivery of each event, and RunShowingErrors guards the code around the event loop.
 */
#include "Application.h"

#include "PlatformTranslations.h"
#include "common/DebugPrint.h"
#include "common/MessageDialogs.h"

TQuvApplication::TQuvApplication(int &argc, char **argv) : QApplication(argc, argv)
{
    // The name, not the display name: Qt would append a display name to every window caption.
    setApplicationName(QStringLiteral("QuvDesk"));
    InstallPlatformTranslations(this);
}

bool TQuvApplication::notify(QObject *receiver, QEvent *event)
{
    try {
        return QApplication::notify(receiver, event);
    } catch (const std::exception &e) {
        const QString text = QString::fromUtf8(e.what());
        LogWarning(LogGeneral(), QStringLiteral("uncaught exception: ") + text);
        ShowError(text);
    } catch (...) {
        LogWarning(LogGeneral(), QStringLiteral("uncaught exception"));
        ShowError(QStringLiteral("#ERROR"));
    }
    // exit only tells the event loop to stop and then returns, so false is still needed to answer
    // the event as not handled.
    exit(ExitCodeUncaughtException);
    return false;
}

int RunShowingErrors(const std::function<int()> &program)
{
    try {
        return program();
    } catch (const std::exception &e) {
        ShowError(QString::fromUtf8(e.what()));
        return ExitCodeUncaughtException;
    }
}
