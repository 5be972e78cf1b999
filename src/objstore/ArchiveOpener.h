#pragma once

#include "ObjArchive.h"

#include <atomic>
#include <memory>

// How the opener chooses the archive format (an int, so that callers can pass any value).
enum ObjArMode : int {
    ObjArAuto = 0, // load: by the file's first four bytes; store: XML, or binary when ObjArBinDefault is on
    ObjArXML = 1,  // load: the XML file, else its ".XBIN" sibling as binary; store: XML
    ObjArBin = 2,  // binary, from a file or a stream designator
};

// Makes OpenObjArStore use the binary format in ObjArAuto mode; off unless someone turns it on.
extern std::atomic<bool> ObjArBinDefault;

// Opens path for loading; null when it is missing or cannot be read (the reason in ObjArLastError()).
// A mode outside ObjArMode stops the program.
std::unique_ptr<CKxObjAr> OpenObjArLoad(const QString &path, int mode);
// Opens for loading the bytes of the file at path, read once by the caller, in the format their first four
// bytes name (binary or XML); null when they do not load (the reason in ObjArLastError()).
std::unique_ptr<CKxObjAr> OpenObjArLoadBytes(QByteArray bytes, const QString &path);
// Starts a storing archive whose Close writes path; never null (write failures show at Close).
// A mode outside ObjArMode stops the program.
std::unique_ptr<CKxObjAr> OpenObjArStore(const QString &path, int mode);

// The last load failure reported on the calling thread; empty until the first one.
QString ObjArLastError();
// Replaces the calling thread's report.
void SetObjArLastError(const QString &text);

// The ".XBIN" sibling of path: the file name's extension replaced (or ".XBIN" appended when it has none).
QString XbinSiblingPath(const QString &path);
