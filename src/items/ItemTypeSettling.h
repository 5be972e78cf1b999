#pragma once

#include "Item.h"

// Settles a new or changed item's type by logging it in: a device by its name, else a Lumiface project unless
// the Lumiface service does not know the name (code 1), which makes it a device group. The login's result counts.
bool SettleTypeByLogin(TpcItem &item, TQuvHttpCache &http, const TServiceHosts &hosts);
