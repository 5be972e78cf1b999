#include "DataFileCommands.h"

#include "ArchiveDump.h"
#include "ItemManager.h"
#include "ItemTypeSettling.h"
#include "ServiceErrorText.h"
#include "TextToInt.h"

#include <QFileInfo>

namespace {

int Fail(QTextStream &err, const QString &file, const QString &reason)
{
    err << "QuvDeskTool: " << file << ": " << reason << Qt::endl;
    return 1;
}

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
    const qsizetype sid = url.indexOf(QStringLiteral("SID="));
    return sid < 0 ? url : url.left(sid + 4) + QStringLiteral("***");
}

} // namespace

int DumpCommand(const QString &file, QTextStream &out, QTextStream &err)
{
    if (!QFileInfo(file).isFile())
        return Fail(err, file, QStringLiteral("no such file"));
    std::unique_ptr<CKxObjAr> ar = OpenObjArLoad(file, ObjArAuto);
    if (!ar)
        return Fail(err, file, ObjArLastError().isEmpty() ? QStringLiteral("not a valid archive") : ObjArLastError());
    try {
        DumpArchive(*ar, out);
        ar->Close();
    } catch (const std::exception &e) {
        out.flush();
        return Fail(err, file, QString::fromUtf8(e.what()));
    }
    return 0;
}

int ListCommand(const QString &file, QTextStream &out, QTextStream &err)
{
    TpcMgr mgr(QFileInfo(file).absolutePath());
    if (!LoadDataFile(mgr, file, err))
        return 1;
    for (qint32 i = 0; i < mgr.Count(); ++i) {
        const TpcItem &item = *mgr.Item(i);
        out << i << '\t' << TypeText(item) << '\t' << item.Name << '\t' << item.RegName << '\n';
    }
    return 0;
}

int ConvertCommand(const QString &format, const QString &in, const QString &out, QTextStream &err)
{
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

int LoginCommand(const QString &file, const QString &position, QTextStream &out, QTextStream &err)
{
    TpcMgr mgr(QFileInfo(file).absolutePath());
    if (!LoadDataFile(mgr, file, err))
        return 1;
    const std::optional<qint32> index = TextToInt(position);
    TpcItem *item = index ? mgr.Item(*index) : nullptr;
    if (!item)
        return Fail(err, file,
                    QStringLiteral("no item at position %1 (the file holds %2)").arg(position).arg(mgr.Count()));
    const bool loggedIn =
        item->Type == ItemTypeUnknown ? SettleTypeByLogin(*item, mgr.HttpCache) : item->Login(mgr.HttpCache);
    out << TypeText(*item) << '\n';
    if (!loggedIn) {
        // The raw reply for scripts, then the sentence the programs show.
        out << "ErrorCode: " << item->ErrorCode() << '\n' << "ErrorText: " << item->ErrorText() << '\n'
            << "Message: " << ExplainLoginError(item->Session()) << '\n';
        return 1;
    }
    out << MaskedPageUrl(item->PageURL()) << '\n';
    return 0;
}
