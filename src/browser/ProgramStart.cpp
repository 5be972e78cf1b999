#include "ProgramStart.h"

#include "Application.h"
#include "EngineStartCheck.h"
#include "RuntimeSetup.h"
#include "common/DebugPrint.h"
#include "common/InfoOptions.h"
#include "items/DataFolder.h"

#include <QFileInfo>

namespace {

// The program's folder before the application object can say it (as Qt finds it on Linux).
QString ProgramFolder()
{
    return QFileInfo(QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath()).absolutePath();
}

} // namespace

int StartBrowserProgram(int argc, char *argv[], const char *usage, const std::function<int(const QString &)> &run,
                        const std::function<void(const QString &)> &beforeApplication)
{
    if (const std::optional<int> answered = AnswerInfoOption(argc, argv, usage))
        return *answered;
    UseJournalPriorities();
    if (!EngineMayStart(argc, argv))
        return 0;
    // The engine cannot start without its helper and resources; Qt would abort later, so end quietly now.
    if (!PrepareBrowserRuntime())
        return 0;
    const QString dataFolder = DataFolder(ProgramFolder());
    if (beforeApplication)
        beforeApplication(dataFolder);
    TQuvApplication app(argc, argv);
    return run(dataFolder);
}
