// QuvDeskMgr: keeps the list of access items in the data file beside the program and runs them.
#include "Application.h"
#include "ManagerStartup.h"
#include "RuntimeSetup.h"

int main(int argc, char *argv[])
{
    // The engine cannot start without its helper and resources; Qt would abort later, so end quietly now.
    if (!PrepareBrowserRuntime())
        return 0;
    TQuvApplication app(argc, argv);
    return RunManager(QCoreApplication::applicationDirPath());
}
