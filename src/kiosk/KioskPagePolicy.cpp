/*
 * Decides what a page may do while the lockdown is active outside developer mode. Both questions
 * go through Restricts, which asks the lockdown at each call, so locking and unlocking need no
 * notice here. The address check itself is a free function without state.
 */
#include "KioskPagePolicy.h"

#include "PageLockdown.h"
#include "browser/BrowserWindow.h"
#include "items/Item.h"

#include <QRegularExpression>

#include <QUrl>
#include <algorithm>

TKioskPagePolicy::TKioskPagePolicy(const TfrmChrom &window, const TPageLockdown &lockdown, const TServiceHosts &hosts,
                                   bool devMode, QStringList allowedHosts)
    : m_window(window), m_lockdown(lockdown), m_hosts(hosts), m_devMode(devMode),
      m_allowedHosts(std::move(allowedHosts))
{
}

bool TKioskPagePolicy::Restricts() const
{
    return m_lockdown.Active() && !m_devMode;
}

bool TKioskPagePolicy::MayUseFileDialogs() const
{
    return !Restricts();
}

bool TKioskPagePolicy::MayNavigateTo(const QUrl &url) const
{
    if (!Restricts())
        return true;
    const TpcItem *item = m_window.ShownItem();
    // With no item shown the server list is empty, and only AllowedHosts and the program's own
    // pages remain.
    return IsKioskAddress(url, item ? item->Servers(m_hosts) : QStringList(), m_allowedHosts);
}

bool IsKioskAddress(const QUrl &url, const QStringList &servers, const QStringList &allowedHosts)
{
    const QString scheme = url.scheme().toLower();
    // The status page and the engine's blank page are the program's own.
    if (scheme == QLatin1String("data") || scheme == QLatin1String("about"))
        return true;
    if (scheme != QLatin1String("http") && scheme != QLatin1String("https"))
        return false;
    const QString host = url.host().toLower();
    // Needed for the comparison below: a server entry without a host would equal an empty one.
    if (host.isEmpty())
        return false;
    // Exact match of the whole name, so a subdomain needs its own entry. The list must be in lower
    // case, as ParseAllowedHosts returns it.
    if (allowedHosts.contains(host))
        return true;
    return std::any_of(servers.begin(), servers.end(), [&host](const QString &server) {
        return QUrl(server).host().compare(host, Qt::CaseInsensitive) == 0;
    });
}

QStringList ParseAllowedHosts(const QString &value)
{
    // A run of separators counts as one: "One, two;ONE" gives one and two.
    static const QRegularExpression separators(QStringLiteral("[,;\\s]+"));
    QStringList hosts = value.toLower().split(separators, Qt::SkipEmptyParts);
    hosts.removeDuplicates();
    return hosts;
}
