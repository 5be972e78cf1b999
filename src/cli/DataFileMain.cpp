// QuvDeskTool's data-file commands: looks into, converts and changes data files from a shell, for support staff and
// provisioning. QuvDeskTool runs this program for every command but the fleet's.
#include "DataFileCommands.h"
#include "PinCommand.h"
#include "ProvisionCommands.h"

#include <QCoreApplication>

#include <cstdio>

namespace {

const char Usage[] =
    "usage: QuvDeskTool --help | --version\n"
    "       QuvDeskTool dump FILE\n"
    "       QuvDeskTool list FILE\n"
    "       QuvDeskTool convert --to xml|bin IN OUT\n"
    "       QuvDeskTool login FILE POSITION\n"
    "       QuvDeskTool fleet BROKER-URL [--user U] [--root R] [--ca-file F] [--json] [--watch]\n"
    "       QuvDeskTool send BROKER-URL PANEL COMMAND-JSON [--user U] [--root R] [--ca-file F]\n"
    "                        [--key SECRET-KEY-FILE]\n"
    "       QuvDeskTool keygen FILE [--comment TEXT]   (FILE: secret key; FILE.pub: public key)\n"
    "       QuvDeskTool pin FILE                (the PIN on standard input; an empty line clears it)\n";

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationVersion(QStringLiteral(QUV_VERSION));
    const QStringList args = app.arguments().mid(1);
    QTextStream in(stdin);
    QTextStream out(stdout);
    QTextStream err(stderr);
    const QString command = args.value(0);
    int status = 2;
    if (command == QLatin1String("--help") && args.size() == 1) {
        out << Usage << ProvisionUsage;
        status = 0;
    } else if (command == QLatin1String("--version") && args.size() == 1) {
        out << "QuvDeskTool " << QCoreApplication::applicationVersion() << '\n';
        status = 0;
    } else if (IsProvisionCommand(args)) {
        QTextStream in(stdin);
        status = ProvisionCommand(args, in, out, err);
    } else if (command == QLatin1String("dump") && args.size() == 2)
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
        err << Usage << ProvisionUsage;
    out.flush();
    err.flush();
    return status;
}
