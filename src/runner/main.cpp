// QuvDeskRun: opens the default item of the data file beside the program in its browser window.
#include "RunnerStartup.h"
#include "browser/ProgramStart.h"
#include "kiosk/KeyboardSetting.h"

namespace {

const char Usage[] = "usage: QuvDeskRun [--help | --version]\n"
                     "Opens the default item of QuvDesk.dat in a browser window (full screen as the item asks).\n"
                     "The data folder is the program's own when it holds QuvDesk.dat or is a build folder,\n"
                     "else " QUV_INSTALLED_DATA_DIR ".\n";

} // namespace

int main(int argc, char *argv[])
{
    return StartBrowserProgram(
        argc, argv, Usage, [](const QString &dataFolder) { return RunRunner(dataFolder); },
        PrepareKeyboardInputMethodFromConfig);
}
