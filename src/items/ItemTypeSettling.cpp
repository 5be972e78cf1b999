/*
 * For names that are not device names, tries a Lumiface login before a group login; failures other
 * than code 1, such as a timeout, still settle the type as Lumiface.
 */
#include "ItemTypeSettling.h"

bool SettleTypeByLogin(TpcItem &item, TQuvHttpCache &http, const TServiceHosts &hosts)
{
    if (IsDeviceName(item.RegName)) {
        item.Type = ItemTypeDevice;
        return item.Login(http, hosts);
    }
    const bool loggedIn = item.LoginLumiface(http, hosts);
    if (!loggedIn && item.ErrorCode() == 1) {
        item.Type = ItemTypeGroup;
        return item.LoginGroup(http, hosts);
    }
    item.Type = ItemTypeLumiface;
    return loggedIn;
}
