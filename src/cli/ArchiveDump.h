#pragma once

#include "ObjArchive.h"

#include <QTextStream>

// Prints the archive's tree from its current node down: one line per node, one indented line per value.
void DumpArchive(CKxObjAr &ar, QTextStream &out);
