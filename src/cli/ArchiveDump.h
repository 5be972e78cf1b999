#pragma once

#include "objstore/ObjArchive.h"

#include <QTextStream>

// Deepest nesting a dump follows; real archives are a few levels deep.
constexpr int MaxDumpDepth = 64;

// Prints the archive's tree from its current node down: one line per node, one indented line per value.
// Throws ObjStoreError for nodes nested deeper than MaxDumpDepth.
void DumpArchive(CKxObjAr &ar, QTextStream &out);
