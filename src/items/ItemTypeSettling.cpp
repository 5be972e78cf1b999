#include "ItemTypeSettling.h"

bool SettleTypeByLogin(TpcItem &item, TQuvHttpCache &http)
{
    if (IsDeviceName(item.RegName)) {
        item.Type = ItemTypeDevice;
        return item.Login(http);
    }
    const bool loggedIn = item.LoginLumiface(http);
    if (!loggedIn && item.ErrorCode() == 1) {
        item.Type = ItemTypeGroup;
        return item.LoginGroup(http);
    }
    item.Type = ItemTypeLumiface;
    return loggedIn;
}
