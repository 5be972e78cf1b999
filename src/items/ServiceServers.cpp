#include "ServiceServers.h"

QString DefaultDeviceServer()
{
    return QStringLiteral("https://" QUV_MAIN_HOST ":7443");
}

QString DefaultGroupServer()
{
    return QStringLiteral("https://" QUV_MAIN_HOST ":443");
}

QString DefaultLumifaceLoginServer()
{
    return QStringLiteral("https://" QUV_LUMIFACE_HOST ":443");
}

QString DefaultLumifacePageServer()
{
    return QStringLiteral("http://" QUV_LUMIFACE_HOST ":80");
}
