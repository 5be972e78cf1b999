/*
 * Opens object archives for loading or storing and picks the binary or the XML class by mode, by
 * the files present or by signature. When opening fails, the load functions turn exceptions into a
 * null answer and leave the text for ObjArLastError on the same thread; OpenObjArStore catches
 * nothing, so its caller must be ready for exceptions.
 */
#include "ArchiveOpener.h"

#include "BinArchive.h"
#include "StreamRegistry.h"
#include "XmlArchive.h"
#include "common/ContractCheck.h"

#include <QFile>
#include <QFileInfo>
#include <QtEndian>

std::atomic<bool> ObjArBinDefault{false};

namespace {
// Each thread sees only its own errors. The functions here do not reset the text on success, so it
// should be read only after a failure.
thread_local QString lastError;

bool FileExists(const QString &path)
{
    return QFileInfo(path).isFile();
}

// The length is tested first because the signature takes four bytes; shorter or empty input is
// then handled as XML.
bool HasBinarySignature(const QByteArray &bytes)
{
    return bytes.size() >= 4 && qFromLittleEndian<quint32>(bytes.constData()) == CKxObjArBin::Signature;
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

// A dot counts only inside the file name: "a.b/list.xml" and "a.b/list" both give "a.b/list.XBIN",
// the folder's dot being left alone.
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
    // The file itself wins; only when it is absent is the .XBIN beside it opened, and openPath
    // then names that one.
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
        // A stream designator does not name a file, so it is spared the test for existence.
        if (!IsObjArStreamDesignator(path) && !FileExists(path))
            return ReportMissing(path);
        archive = std::make_unique<CKxObjArBin>();
        break;
    // Leaves archive null, which tells the code below to choose the format by content.
    case ObjArAuto:
        if (!FileExists(path))
            return ReportMissing(path);
        break;
    default:
        KX_REQUIRE(false);
    }
    try {
        // The format is chosen from the same bytes that are loaded: one read of the file, never two opens.
        if (!archive)
            return OpenObjArLoadBytes(ReadArchiveFile(path), path);
        if (archive->Open(openPath, false))
            return archive;
    } catch (const ObjStoreError &error) {
        SetObjArLastError(error.Message());
    } catch (...) {
        SetObjArLastError(QStringLiteral("#ERROR"));
    }
    // Still null when reading the file failed in automatic mode.
    if (archive)
        archive->Close();
    return nullptr;
}

std::unique_ptr<CKxObjAr> OpenObjArLoadBytes(QByteArray bytes, const QString &path)
{
    std::unique_ptr<CKxObjAr> archive;
    if (HasBinarySignature(bytes))
        archive = std::make_unique<CKxObjArBin>();
    else
        archive = std::make_unique<CKxObjArXML>();
    try {
        if (archive->OpenLoaded(std::move(bytes), path))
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
