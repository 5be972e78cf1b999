// QuvDeskTool: the fleet's commands here; every other command runs in the data-file helper program, so that reading
// a hall of panels loads no more than Qt's core and the MQTT library.
#include "FleetCommands.h"

#include <QCoreApplication>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include <unistd.h>

namespace {

// The helper beside this program (a build folder), else in its installed place relative to this program's folder.
std::string DataFileHelper()
{
    char self[4096];
    const ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
    const std::string path = length > 0 ? std::string(self, size_t(length)) : std::string("/usr/bin/QuvDeskTool");
    const std::string folder = path.substr(0, path.rfind('/') + 1);
    const std::string beside = folder + QUV_DATAFILE_HELPER_NAME;
    if (access(beside.c_str(), X_OK) == 0)
        return beside;
    return folder + QUV_DATAFILE_HELPER_FROM_BIN "/" QUV_DATAFILE_HELPER_NAME;
}

int RunFleetCommand(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    QTextStream out(stdout);
    QTextStream err(stderr);
    const int status =
        args[0] == QLatin1String("fleet") ? FleetCommand(args.mid(1), out, err) : SendCommand(args.mid(1), out, err);
    out.flush();
    err.flush();
    return status;
}

} // namespace

int main(int argc, char *argv[])
{
    if (argc >= 2 && (std::strcmp(argv[1], "fleet") == 0 || std::strcmp(argv[1], "send") == 0))
        return RunFleetCommand(argc, argv);
    const std::string helper = DataFileHelper();
    execv(helper.c_str(), argv);
    std::fprintf(stderr, "QuvDeskTool: cannot run %s: %s\n", helper.c_str(), std::strerror(errno));
    return 1;
}
