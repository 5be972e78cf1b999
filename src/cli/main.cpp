// QuvDeskTool: the fleet's commands and its key maker here; every other command runs in the data-file helper program,
// so that reading a hall of panels loads no more than Qt's core and the MQTT library.
#include "FleetCommands.h"
#include "KeyCommand.h"
#include "common/HelperProgram.h"

#include <QCoreApplication>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include <unistd.h>

namespace {

int RunFleetCommand(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    QTextStream out(stdout);
    QTextStream err(stderr);
    int status = 0;
    if (args[0] == QLatin1String("fleet"))
        status = FleetCommand(args.mid(1), out, err);
    else if (args[0] == QLatin1String("send"))
        status = SendCommand(args.mid(1), out, err);
    else if (args[0] == QLatin1String("remote"))
        status = RemoteCommand(args.mid(1), out, err);
    else
        status = KeygenCommand(args.mid(1), out, err);
    out.flush();
    err.flush();
    return status;
}

} // namespace

int main(int argc, char *argv[])
{
    if (argc >= 2 && (std::strcmp(argv[1], "fleet") == 0 || std::strcmp(argv[1], "send") == 0 ||
                      std::strcmp(argv[1], "remote") == 0 || std::strcmp(argv[1], "keygen") == 0))
        return RunFleetCommand(argc, argv);
    const std::string helper = HelperProgramPath(QUV_DATAFILE_HELPER_NAME);
    execv(helper.c_str(), argv);
    std::fprintf(stderr, "QuvDeskTool: cannot run %s: %s\n", helper.c_str(), std::strerror(errno));
    return 1;
}
