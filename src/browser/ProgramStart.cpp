#include "ProgramStart.h"

#include "Application.h"
#include "DataFolder.h"
#include "EngineStartCheck.h"
#include "InfoOptions.h"
#include "RuntimeSetup.h"

int StartBrowserProgram(int argc, char *argv[], const char *usage, const std::function<int(const QString &)> &run)
{
    if (const std::optional<int> answered = AnswerInfoOption(argc, argv, usage))
        return *answered;
    if (!EngineMayStart(argc, argv))
        return 0;
    // The engine cannot start without its helper and resources; Qt would abort later, so end quietly now.
    if (!PrepareBrowserRuntime())
        return 0;
    TQuvApplication app(argc, argv);
    return run(DataFolder(QCoreApplication::applicationDirPath()));
}
