/*
 * Implements the verbs that print, list, convert and log in from a data file. They share one path:
 * TVerbLine checks the arguments and may end the command early, the file is loaded, the result
 * goes to the output stream, and a failure becomes one line on err with status 1. Listing,
 * converting and logging in work on a TpcMgr that must have loaded the file first, while dump
 * reads the archive directly and so needs no valid item list.
 */
#include "DataFileCommands.h"

#include "ArchiveDump.h"
#include "ProvisionCommands.h"
#include "VerbLine.h"
#include "common/TextToInt.h"
#include "items/ItemManager.h"
#include "items/ItemTypeSettling.h"
#include "items/ServiceErrorText.h"

#include <QFileInfo>

namespace {

// The constant result lets a command report and leave in one return statement.
int Fail(QTextStream &err, const QString &file, const QString &reason)
{
    err << "QuvDeskTool: " << file << ": " << reason << Qt::endl;
    return 1;
}

// False means that the reason is already on err, so callers return 1 without printing again.
bool LoadDataFile(TpcMgr &mgr, const QString &file, QTextStream &err)
{
    if (mgr.Load(file))
        return true;
    Fail(err, file, mgr.LastError);
    return false;
}

// The page address for people: the session identifier is a secret and stays hidden.
QString MaskedPageUrl(const QString &url)
{
    // Keeps the text up to and including "SID=" and drops all the rest, later parameters too: in
    // "page?SID=abc&x=1" the match is at 5, so left(9) gives "page?SID=" and the result is
    // "page?SID=***".
    const qsizetype sid = url.indexOf(QStringLiteral("SID="));
    return sid < 0 ? url : url.left(sid + 4) + QStringLiteral("***");
}

} // namespace

int DumpCommand(const QStringList &args, QTextStream &, QTextStream &out, QTextStream &err)
{
    TVerbLine line(QStringLiteral("dump"), QStringLiteral("Prints any archive, XML or binary, as an indented tree."));
    line.AddArgument(QStringLiteral("FILE"), QStringLiteral("The archive."));
    // A value from Parse means there is nothing left to do, and it is the exit status.
    if (const std::optional<int> done = line.Parse(args, out, err))
        return *done;
    const QString file = line.Argument(0);
    // Tested first so that a missing file gets its own reason instead of being called an invalid
    // archive.
    if (!QFileInfo(file).isFile())
        return Fail(err, file, AbsentFileReason(file));
    std::unique_ptr<CKxObjAr> ar = OpenObjArLoad(file, ObjArAuto);
    if (!ar)
        return Fail(err, file, ObjArLastError().isEmpty() ? QStringLiteral("not a valid archive") : ObjArLastError());
    // The tree is printed while the archive is read, so an error may come halfway; the flush puts
    // the part already printed ahead of the error line.
    try {
        DumpArchive(*ar, out);
        ar->Close();
    } catch (const std::exception &e) {
        out.flush();
        return Fail(err, file, QString::fromUtf8(e.what()));
    }
    return 0;
}

int ListCommand(const QStringList &args, QTextStream &, QTextStream &out, QTextStream &err)
{
    TVerbLine line(QStringLiteral("list"),
                   QStringLiteral("Prints one line per item: position, type, display name, registered name."));
    line.AddArgument(QStringLiteral("FILE"), QStringLiteral("The data file."));
    line.AddOption(QStringLiteral("json"), QStringLiteral("Every field of every item but the password, as JSON."));
    if (const std::optional<int> done = line.Parse(args, out, err))
        return *done;
    const QString file = line.Argument(0);
    // The JSON form loads the file by itself, so it branches off before a manager is made here.
    if (line.IsSet(QStringLiteral("json")))
        return ListJsonCommand(file, out, err);
    TpcMgr mgr(QFileInfo(file).absolutePath());
    if (!LoadDataFile(mgr, file, err))
        return 1;
    for (qint32 i = 0; i < mgr.Count(); ++i) {
        const TpcItem &item = *mgr.Item(i);
        out << i << '\t' << TypeText(item) << '\t' << item.Name << '\t' << item.RegName << '\n';
    }
    return 0;
}

// The stream is called output here because out is the path of the file to write.
int ConvertCommand(const QStringList &args, QTextStream &, QTextStream &output, QTextStream &err)
{
    TVerbLine line(QStringLiteral("convert"),
                   QStringLiteral("Loads a data file and saves it in the format asked for."));
    line.AddArgument(QStringLiteral("IN"), QStringLiteral("The data file to read."));
    line.AddArgument(QStringLiteral("OUT"), QStringLiteral("The file to write."));
    line.AddOption(QStringLiteral("to"), QStringLiteral("The format to save in: xml or bin."),
                   QStringLiteral("FORMAT"));
    if (const std::optional<int> done = line.Parse(args, output, err))
        return *done;
    if (!line.IsSet(QStringLiteral("to")))
        return line.UsageError(QStringLiteral("--to xml|bin is needed"), err);
    const QString format = line.Value(QStringLiteral("to"));
    const QString in = line.Argument(0);
    const QString out = line.Argument(1);
    // The format is settled before anything is loaded, so an unknown one ends the command without
    // touching either file.
    ObjArMode mode;
    if (format == QLatin1String("xml"))
        mode = ObjArXML;
    else if (format == QLatin1String("bin"))
        mode = ObjArBin;
    else
        return Fail(err, format, QStringLiteral("unknown format (use xml or bin)"));
    TpcMgr mgr(QFileInfo(in).absolutePath());
    if (!LoadDataFile(mgr, in, err))
        return 1;
    if (!mgr.Save(out, mode))
        return Fail(err, out, mgr.LastError);
    return 0;
}

int LoginCommand(const QStringList &args, QTextStream &, QTextStream &out, QTextStream &err)
{
    TVerbLine line(QStringLiteral("login"),
                   QStringLiteral("Logs the item in: its type, then its page address (session hidden) or the error."));
    line.AddFileAndPosition();
    if (const std::optional<int> done = line.Parse(args, out, err))
        return *done;
    const QString file = line.Argument(0);
    const QString position = line.Argument(1);
    TpcMgr mgr(QFileInfo(file).absolutePath());
    if (!LoadDataFile(mgr, file, err))
        return 1;
    const std::optional<qint32> index = TextToInt(position);
    // Text that is no number and a number without an item both end as a null item and share one
    // message, which repeats the position as typed.
    TpcItem *item = index ? mgr.Item(*index) : nullptr;
    if (!item)
        return Fail(err, file,
                    QStringLiteral("no item at position %1 (the file holds %2)").arg(position).arg(mgr.Count()));
    // An item of unknown type has its type settled by the login itself, which is why the type is
    // printed only afterwards. It is printed for a failed login too.
    const bool loggedIn = item->Type == ItemTypeUnknown ? SettleTypeByLogin(*item, mgr.HttpCache, mgr.ServiceHosts)
                                                        : item->Login(mgr.HttpCache, mgr.ServiceHosts);
    out << TypeText(*item) << '\n';
    if (!loggedIn) {
        // The raw reply for scripts, then the sentence the programs show.
        out << "ErrorCode: " << item->ErrorCode() << '\n'
            << "ErrorText: " << item->ErrorText() << '\n'
            << "Message: " << ExplainLoginError(item->Session()) << '\n';
        return 1;
    }
    out << MaskedPageUrl(item->PageURL()) << '\n';
    return 0;
}
