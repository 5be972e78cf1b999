// QuvDeskRun: opens the default item of the data file beside the program in its browser window.
#include "Application.h"
#include "RunnerStartup.h"
#include "RuntimeSetup.h"

int main(int argc, char *argv[])
{
    // The engine cannot start without its helper and resources; Qt would abort later, so end quietly now.
    if (!PrepareBrowserRuntime())
        return 0;
    TQuvApplication app(argc, argv);
    return RunRunner(QCoreApplication::applicationDirPath());
}
