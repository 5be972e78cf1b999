// QuvDeskTool's data-file commands: looks into, converts and changes data files from a shell, for support staff and
// provisioning. QuvDeskTool runs this program for every command but the fleet's.
#include "DataFileCommands.h"
#include "PinCommand.h"
#include "ProvisionCommands.h"
#include "VerbLine.h"

#include <QCoreApplication>

namespace {

// Printed on out for --help and on err for a missing or unknown verb. The text is kept by hand,
// apart from the Verbs table, so a new verb or option has to be entered here as well.
const char Usage[] =
    "usage: QuvDeskTool --help | --version\n"
    "       QuvDeskTool dump FILE\n"
    "       QuvDeskTool list FILE [--json]\n"
    "       QuvDeskTool convert --to xml|bin IN OUT\n"
    "       QuvDeskTool login FILE POSITION\n"
    "       QuvDeskTool add FILE NAME REGNAME [OPTIONS]     (password on standard input)\n"
    "       QuvDeskTool set FILE POSITION [OPTIONS] [--name NAME] [--password]\n"
    "       QuvDeskTool remove FILE POSITION\n"
    "       QuvDeskTool default FILE POSITION\n"
    "       QuvDeskTool pin FILE                (the PIN on standard input; an empty line clears it)\n"
    "       QuvDeskTool fleet BROKER-URL [--user U] [--root R] [--ca-file F] [--json] [--watch]\n"
    "       QuvDeskTool send BROKER-URL PANEL COMMAND-JSON [--user U] [--root R] [--ca-file F]\n"
    "                        [--key SECRET-KEY-FILE] [--output PNG-FILE]\n"
    "       QuvDeskTool remote BROKER-URL PANEL VERB [ARGS] [OPTIONS] [--key SECRET-KEY-FILE]\n"
    "                        (VERB: item-add, item-set, item-remove, item-default, config-set, config-get, pin-set)\n"
    "       QuvDeskTool keygen FILE [--comment TEXT]   (FILE: secret key; FILE.pub: public key)\n"
    "OPTIONS: --type auto|device|group|lumiface  --server URL  --gui-server URL  --quv-server URL\n"
    "         --group-server URL  --keep-login 0|1  --full-screen 0|1  --switch-full-screen 0|1  --zoom 0|1\n"
    "Options may stand before or after the arguments; QuvDeskTool VERB --help describes a verb.\n";

using TVerbCommand = int (*)(const QStringList &, QTextStream &, QTextStream &, QTextStream &);

// Pairs a verb as typed with its function; the shared signature lets RunVerb call any of them the
// same way.
struct TVerb {
    const char *Name;
    TVerbCommand Run;
};

// The verbs this program runs itself. fleet, send, remote and keygen stand in the usage text but
// not here, so given to this program directly they count as unknown commands.
const TVerb Verbs[] = {
    {"dump", DumpCommand},     {"list", ListCommand},       {"convert", ConvertCommand},
    {"login", LoginCommand},   {"add", AddCommand},         {"set", SetCommand},
    {"remove", RemoveCommand}, {"default", DefaultCommand}, {"pin", PinCommand},
};

int RunVerb(const QStringList &args, QTextStream &in, QTextStream &out, QTextStream &err)
{
    // value(0) gives an empty string when there are no arguments, so no size check is needed
    // before the comparisons.
    const QString verb = args.value(0);
    // Only a lone --help asks for the general text; after a verb, as in "dump --help", it is
    // passed on to that verb's own parser.
    if (args.size() == 1 && (verb == QLatin1String("--help") || verb == QLatin1String("-h"))) {
        out << Usage;
        return 0;
    }
    if (args.size() == 1 && (verb == QLatin1String("--version") || verb == QLatin1String("-v"))) {
        out << ToolVersionLine() << '\n';
        return 0;
    }
    for (const TVerb &known : Verbs) {
        // The match is exact and case-sensitive, and mid(1) takes the verb off, so each command
        // sees its own arguments from index 0.
        if (verb == QLatin1String(known.Name))
            return known.Run(args.mid(1), in, out, err);
    }
    // Without arguments only the usage is printed; an unknown verb is named first. Both answer 2.
    if (!verb.isEmpty())
        err << "QuvDeskTool: unknown command " << verb << '\n';
    err << Usage;
    return 2;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationVersion(QStringLiteral(QUV_VERSION));
    QTextStream in(stdin);
    QTextStream out(stdout);
    QTextStream err(stderr);
    // arguments() starts with the program's name, which mid(1) removes.
    const int status = RunVerb(app.arguments().mid(1), in, out, err);
    // Both streams buffer their text; out goes first so that results come before messages still
    // waiting in err.
    out.flush();
    err.flush();
    return status;
}
