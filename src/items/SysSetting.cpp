#include "SysSetting.h"

#include "RecordFields.h"

void TpcSysSetting::LoadStore(CKxObjAr &ar)
{
    LoadStoreString(ar, QStringLiteral("CustAppName"), CustAppName);
    LoadStoreBool(ar, QStringLiteral("UseLastDef"), UseLastDef);
    LoadStoreBool(ar, QStringLiteral("UseCustServer"), UseCustServer);
    LoadStorePassword(ar, QStringLiteral("ManagerPass"), ManagerPass);
}
