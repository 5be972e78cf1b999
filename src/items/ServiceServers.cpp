#include "ServiceServers.h"

#include <QRegularExpression>

#include <mutex>

namespace {

struct TServiceHosts {
    QString Main = QStringLiteral(QUV_MAIN_HOST);
    QString Lumiface = QStringLiteral(QUV_LUMIFACE_HOST);
};

std::mutex HostsLock;
TServiceHosts Hosts; // guarded by HostsLock: logins read it on worker threads

TServiceHosts CurrentHosts()
{
    const std::lock_guard lock(HostsLock);
    return Hosts;
}

bool IsHostName(const QString &text)
{
    static const QRegularExpression hostName(QStringLiteral("^[A-Za-z0-9]([A-Za-z0-9-]*[A-Za-z0-9])?"
                                                            "(\\.[A-Za-z0-9]([A-Za-z0-9-]*[A-Za-z0-9])?)*$"));
    return text.size() <= 253 && hostName.match(text).hasMatch();
}

} // namespace

QString DefaultDeviceServer()
{
    return QStringLiteral("https://%1:7443").arg(CurrentHosts().Main);
}

QString DefaultGroupServer()
{
    return QStringLiteral("https://%1:443").arg(CurrentHosts().Main);
}

QString DefaultLumifaceLoginServer()
{
    return QStringLiteral("https://%1:443").arg(CurrentHosts().Lumiface);
}

QString DefaultLumifacePageServer()
{
    return QStringLiteral("http://%1:80").arg(CurrentHosts().Lumiface);
}

bool SetServiceHosts(const QString &mainHost, const QString &lumifaceHost)
{
    if ((!mainHost.isEmpty() && !IsHostName(mainHost)) || (!lumifaceHost.isEmpty() && !IsHostName(lumifaceHost)))
        return false;
    const std::lock_guard lock(HostsLock);
    Hosts = TServiceHosts();
    if (!mainHost.isEmpty())
        Hosts.Main = mainHost;
    if (!lumifaceHost.isEmpty())
        Hosts.Lumiface = lumifaceHost;
    return true;
}
