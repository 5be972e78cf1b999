// Writes a step and a failure in each of the programs' log categories to standard error, as the programs do, for the
// tests of the journal priorities and the category rules.
#include "common/DebugPrint.h"

#include <QtGlobal>

int main()
{
    UseJournalPriorities();
    LogInfo(LogPage(), QStringLiteral("page step"));
    LogWarning(LogPage(), QStringLiteral("page failure"));
    LogInfo(LogKiosk(), QStringLiteral("kiosk step"));
    LogWarning(LogFleet(), QStringLiteral("fleet failure\nsecond line"));
    LogInfo(LogData(), QStringLiteral("data step"));
    DebugPrint(QStringLiteral("general failure"));
    qWarning("qt warning");
    return 0;
}
