#include "SysSetting.h"

#include "RecordFields.h"

void TpcSysSetting::LoadStore(CKxObjAr &ar)
{
    LoadStoreField(ar, QStringLiteral("CustAppName"), CustAppName);
    LoadStoreField(ar, QStringLiteral("UseLastDef"), UseLastDef);
    LoadStoreField(ar, QStringLiteral("UseCustServer"), UseCustServer);
    LoadStorePassword(ar, QStringLiteral("ManagerPass"), ManagerPass);
    // Written only when set, so a file without a PIN stays as older programs wrote it.
    if (!ar.IsStore() || !ExitPin.isEmpty())
        LoadStoreField(ar, QStringLiteral("ExitPin"), ExitPin);
}
