#pragma once

#include "objstore/ObjArchive.h"

// One persisted field of a record, written when the archive stores and read (with its default) when it loads.
void LoadStoreString(CKxObjAr &ar, const QString &key, QString &field);
void LoadStoreBool(CKxObjAr &ar, const QString &key, bool &field);
void LoadStoreInt(CKxObjAr &ar, const QString &key, qint32 &field);
// A password stands in the archive only in its scrambled form.
void LoadStorePassword(CKxObjAr &ar, const QString &key, QString &field);
