#pragma once

#include "objstore/ObjArchive.h"

// One persisted field of a record, written when the archive stores and read (with its default) when it loads.
void LoadStoreField(CKxObjAr &ar, const QString &key, QString &field);
void LoadStoreField(CKxObjAr &ar, const QString &key, bool &field);
void LoadStoreField(CKxObjAr &ar, const QString &key, qint32 &field);
// A password stands in the archive only in its scrambled form.
void LoadStorePassword(CKxObjAr &ar, const QString &key, QString &field);
