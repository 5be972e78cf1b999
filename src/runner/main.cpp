// QuvDeskRun: opens the default item of the data file beside the program in its browser window.
#include "Application.h"
#include "DataFolder.h"
#include "EngineStartCheck.h"
#include "InfoOptions.h"
#include "RunnerStartup.h"
#include "RuntimeSetup.h"

namespace {

const char Usage[] = "usage: QuvDeskRun [--help | --version]\n"
                     "Opens the default item of QuvDesk.dat in a browser window (full screen as the item asks).\n"
                     "The data folder is the program's own when it holds QuvDesk.dat or is a build folder,\n"
                     "else " QUV_INSTALLED_DATA_DIR ".\n";

} // namespace

int main(int argc, char *argv[])
{
    if (const std::optional<int> answered = AnswerInfoOption(argc, argv, Usage))
        return *answered;
    if (!EngineMayStart(argc, argv))
        return 0;
    // The engine cannot start without its helper and resources; Qt would abort later, so end quietly now.
    if (!PrepareBrowserRuntime())
        return 0;
    TQuvApplication app(argc, argv);
    return RunRunner(DataFolder(QCoreApplication::applicationDirPath()));
}
