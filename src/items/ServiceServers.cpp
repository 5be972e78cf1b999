/*
 * Builds the server addresses from two host names and admits configured names only after a check.
 * A configuration is taken whole or not at all: one malformed name yields nothing, while an empty
 * one leaves the built-in host.
 */
#include "ServiceServers.h"

#include <QRegularExpression>

namespace {

bool IsHostName(const QString &text)
{
    // Each dot-separated label must start and end with a letter or digit, so a-b.c passes while
    // -a.b, a..b and a name with a port do not.
    static const QRegularExpression hostName(QStringLiteral("^[A-Za-z0-9]([A-Za-z0-9-]*[A-Za-z0-9])?"
                                                            "(\\.[A-Za-z0-9]([A-Za-z0-9-]*[A-Za-z0-9])?)*$"));
    return text.size() <= 253 && hostName.match(text).hasMatch();
}

} // namespace

TServiceHosts::TServiceHosts() : Main(QStringLiteral(QUV_MAIN_HOST)), Lumiface(QStringLiteral(QUV_LUMIFACE_HOST)) {}

QString TServiceHosts::DeviceServer() const
{
    return QStringLiteral("https://%1:7443").arg(Main);
}

QString TServiceHosts::GroupServer() const
{
    return QStringLiteral("https://%1:443").arg(Main);
}

QString TServiceHosts::LumifaceLoginServer() const
{
    return QStringLiteral("https://%1:443").arg(Lumiface);
}

QString TServiceHosts::LumifacePageServer() const
{
    return QStringLiteral("http://%1:80").arg(Lumiface);
}

std::optional<TServiceHosts> ConfiguredServiceHosts(const QString &mainHost, const QString &lumifaceHost)
{
    if ((!mainHost.isEmpty() && !IsHostName(mainHost)) || (!lumifaceHost.isEmpty() && !IsHostName(lumifaceHost)))
        return std::nullopt;
    TServiceHosts hosts;
    if (!mainHost.isEmpty())
        hosts.Main = mainHost;
    if (!lumifaceHost.isEmpty())
        hosts.Lumiface = lumifaceHost;
    return hosts;
}
