// QuvDeskMgr: keeps the list of access items in the data file beside the program and runs them.
#include "ManagerStartup.h"
#include "browser/ProgramStart.h"

namespace {

const char Usage[] = "usage: QuvDeskMgr [--help | --version]\n"
                     "Keeps the access items of QuvDesk.dat: add, edit, remove, make default and run them.\n"
                     "The data folder is the program's own when it holds QuvDesk.dat or is a build folder,\n"
                     "else " QUV_INSTALLED_DATA_DIR ".\n";

} // namespace

int main(int argc, char *argv[])
{
    return StartBrowserProgram(argc, argv, Usage, [](const QString &dataFolder) { return RunManager(dataFolder); });
}
