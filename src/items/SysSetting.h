#pragma once

#include "objstore/ObjArchive.h"

#include <QString>

// Settings stored once per data file; only UseCustServer has an effect, the rest is kept as read.
class TpcSysSetting : public CKxLoadStoreAble {
  public:
    // Writes the fields when storing, else reads them.
    void LoadStore(CKxObjAr &ar) override;

    QString ManagerPass;
    QString CustAppName;
    bool UseLastDef = false;
    bool UseCustServer = false; // the item editor shows the custom server fields
    QString ExitPin;            // hash of the kiosk's exit PIN (ExitPin.h); empty: none. Absent in older files
};
