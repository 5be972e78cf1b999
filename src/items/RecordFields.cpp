/*
 * Lets one call serve both directions: the archive's mode decides whether a field is written or
 * replaced by what is read, so a record lists its keys once.
 */
#include "RecordFields.h"

#include "PassScramble.h"

void LoadStoreField(CKxObjAr &ar, const QString &key, QString &field)
{
    if (ar.IsStore())
        ar.WriteString(key, field);
    else
        field = ar.ReadString(key, QString());
}

void LoadStoreField(CKxObjAr &ar, const QString &key, bool &field)
{
    // Loading takes any non-zero number as true, though storing writes just 1 or 0.
    if (ar.IsStore())
        ar.WriteInt(key, field ? 1 : 0);
    else
        field = ar.ReadInt(key, 0) != 0;
}

void LoadStoreField(CKxObjAr &ar, const QString &key, qint32 &field)
{
    if (ar.IsStore())
        ar.WriteInt(key, field);
    else
        field = ar.ReadInt(key, 0);
}

void LoadStorePassword(CKxObjAr &ar, const QString &key, QString &field)
{
    if (ar.IsStore())
        ar.WriteString(key, ScramblePass(field));
    else
        field = UnscramblePass(ar.ReadString(key, QString()));
}
