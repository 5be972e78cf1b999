// Feeds arbitrary bytes to the archive opener as a file (format by signature) and as a binary stream, then
// reads them the way the item manager loads its data file.
#include "common/DebugPrint.h"
#include "objstore/ArchiveOpener.h"
#include "objstore/StreamRegistry.h"

#include <QBuffer>
#include <QFile>
#include <QTemporaryDir>

#include <cstddef>
#include <cstdint>

namespace {

const char *const itemKeys[] = {
    "Name",          "RegName",         "Type",    "AutoKeepLog", "AutoFullScreen", "SwitchFullScreen", "CustGUIServer",
    "CustQuvServer", "CustGroupServer", "UseZoom", "AppPass",     "RegPass"};

// Every value of the current node in every typed form, and the names of its children.
void ReadEverything(CKxObjAr &ar)
{
    for (const QString &name : ar.ValueNames()) {
        ar.ReadString(name, QString());
        ar.ReadInt(name, 0);
        ar.ReadFloat(name, 0);
        ar.ReadDateTime(name, QDateTime());
        ar.ReadBinary(name);
    }
    ar.ChildNames();
}

void ReadDataFile(CKxObjAr &ar)
{
    ReadEverything(ar);
    if (ar.HasNode(QStringLiteral("Setting"))) {
        ar.EnterNode(QStringLiteral("Setting"));
        ar.ReadString(QStringLiteral("CustAppName"), QString());
        ar.ReadInt(QStringLiteral("UseLastDef"), 0);
        ar.ReadInt(QStringLiteral("UseCustServer"), 0);
        ar.ReadString(QStringLiteral("ManagerPass"), QString());
        ar.LeaveNode();
    }
    if (!ar.HasNode(QStringLiteral("Items")))
        return;
    ar.EnterNode(QStringLiteral("Items"));
    const qint32 count = qBound(0, ar.ReadInt(QStringLiteral("Count"), 0), 1000);
    for (qint32 i = 0; i < count; ++i) {
        const QString name = QStringLiteral("I%1").arg(i);
        if (!ar.HasNode(name))
            continue;
        ar.EnterNode(name);
        for (const char *key : itemKeys) {
            ar.ReadString(QString::fromLatin1(key), QString());
            ar.ReadInt(QString::fromLatin1(key), 0);
        }
        ReadEverything(ar);
        ar.LeaveNode();
    }
    ar.LeaveNode();
}

void LoadAndRead(const QString &path, int mode)
{
    std::unique_ptr<CKxObjAr> ar = OpenObjArLoad(path, mode);
    if (!ar)
        return;
    try {
        ReadDataFile(*ar);
    } catch (const ObjStoreError &) {
        // A node the file lacks or a damaged tree: the item manager reports a failed load.
    }
    ar->Close();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static QTemporaryDir dir;
    static const QString path = dir.filePath(QStringLiteral("fuzz.dat"));
    static const bool quiet = (SetDebugPrintSink([](const QString &) {}), true);
    (void)quiet;

    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size())
            return 0;
    }
    LoadAndRead(path, ObjArAuto);

    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    const QString designator = RegisterObjArStream(&buffer);
    LoadAndRead(designator, ObjArBin);
    UnregisterObjArStream(designator);
    return 0;
}
