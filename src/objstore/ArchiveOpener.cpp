#include "ArchiveOpener.h"

#include "BinArchive.h"
#include "ContractCheck.h"
#include "StreamRegistry.h"
#include "XmlArchive.h"

#include <QFile>
#include <QFileInfo>
#include <QtEndian>

std::atomic<bool> ObjArBinDefault{false};

namespace {
thread_local QString lastError;

bool FileExists(const QString &path)
{
    return QFileInfo(path).isFile();
}

bool HasBinarySignature(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray head = file.read(16);
    return head.size() >= 4 && qFromLittleEndian<quint32>(head.constData()) == CKxObjArBin::Signature;
}

std::unique_ptr<CKxObjAr> ReportMissing(const QString &path)
{
    SetObjArLastError(QStringLiteral("FileNotExist: ") + path);
    return nullptr;
}
} // namespace

QString ObjArLastError()
{
    return lastError;
}

void SetObjArLastError(const QString &text)
{
    lastError = text;
}

QString XbinSiblingPath(const QString &path)
{
    const qsizetype nameStart = path.lastIndexOf(QLatin1Char('/')) + 1;
    const qsizetype dot = path.lastIndexOf(QLatin1Char('.'));
    return (dot >= nameStart ? path.left(dot) : path) + QStringLiteral(".XBIN");
}

std::unique_ptr<CKxObjAr> OpenObjArLoad(const QString &path, int mode)
{
    QString openPath = path;
    std::unique_ptr<CKxObjAr> archive;
    switch (mode) {
    case ObjArXML:
        if (FileExists(path)) {
            archive = std::make_unique<CKxObjArXML>();
        } else if (const QString sibling = XbinSiblingPath(path); FileExists(sibling)) {
            openPath = sibling;
            archive = std::make_unique<CKxObjArBin>();
        } else {
            return nullptr;
        }
        break;
    case ObjArBin:
        if (path.isEmpty())
            return nullptr;
        if (!IsObjArStreamDesignator(path) && !FileExists(path))
            return ReportMissing(path);
        archive = std::make_unique<CKxObjArBin>();
        break;
    case ObjArAuto:
        if (!FileExists(path))
            return ReportMissing(path);
        if (HasBinarySignature(path))
            archive = std::make_unique<CKxObjArBin>();
        else
            archive = std::make_unique<CKxObjArXML>();
        break;
    default:
        KX_REQUIRE(false);
    }
    try {
        if (archive->Open(openPath, false))
            return archive;
    } catch (const ObjStoreError &error) {
        SetObjArLastError(error.Message());
    } catch (...) {
        SetObjArLastError(QStringLiteral("#ERROR"));
    }
    archive->Close();
    return nullptr;
}

std::unique_ptr<CKxObjAr> OpenObjArStore(const QString &path, int mode)
{
    std::unique_ptr<CKxObjAr> archive;
    switch (mode) {
    case ObjArAuto:
        if (ObjArBinDefault)
            archive = std::make_unique<CKxObjArBin>();
        else
            archive = std::make_unique<CKxObjArXML>();
        break;
    case ObjArXML:
        archive = std::make_unique<CKxObjArXML>();
        break;
    case ObjArBin:
        archive = std::make_unique<CKxObjArBin>();
        break;
    default:
        KX_REQUIRE(false);
    }
    archive->Open(path, true);
    return archive;
}
