// QuvDeskTool: looks into and converts data files from a shell, for support staff and provisioning.
#include "DataFileCommands.h"
#include "PinCommand.h"

#include <QCoreApplication>

#include <cstdio>

namespace {

const char Usage[] = "usage: QuvDeskTool dump FILE\n"
                     "       QuvDeskTool list FILE\n"
                     "       QuvDeskTool convert --to xml|bin IN OUT\n"
                     "       QuvDeskTool login FILE POSITION\n"
                     "       QuvDeskTool pin FILE                (the PIN on standard input; an empty line clears it)\n";

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    QTextStream in(stdin);
    QTextStream out(stdout);
    QTextStream err(stderr);
    const QString command = args.value(0);
    int status = 2;
    if (command == QLatin1String("dump") && args.size() == 2)
        status = DumpCommand(args[1], out, err);
    else if (command == QLatin1String("list") && args.size() == 2)
        status = ListCommand(args[1], out, err);
    else if (command == QLatin1String("login") && args.size() == 3)
        status = LoginCommand(args[1], args[2], out, err);
    else if (command == QLatin1String("pin") && args.size() == 2)
        status = PinCommand(args[1], in, out, err);
    else if (command == QLatin1String("convert") && args.size() == 5 && args[1] == QLatin1String("--to"))
        status = ConvertCommand(args[2], args[3], args[4], err);
    else
        err << Usage;
    out.flush();
    err.flush();
    return status;
}
