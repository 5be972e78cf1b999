#include "SysSetting.h"

#include "RecordFields.h"

void TpcSysSetting::LoadStore(CKxObjAr &ar)
{
    LoadStoreString(ar, QStringLiteral("CustAppName"), CustAppName);
    LoadStoreBool(ar, QStringLiteral("UseLastDef"), UseLastDef);
    LoadStoreBool(ar, QStringLiteral("UseCustServer"), UseCustServer);
    LoadStorePassword(ar, QStringLiteral("ManagerPass"), ManagerPass);
    // Written only when set, so a file without a PIN stays as older programs wrote it.
    if (!ar.IsStore() || !ExitPin.isEmpty())
        LoadStoreString(ar, QStringLiteral("ExitPin"), ExitPin);
}
