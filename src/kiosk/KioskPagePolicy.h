#pragma once

#include "browser/PagePolicy.h"

#include <QStringList>

class TfrmChrom;
class TPageLockdown;
struct TServiceHosts;

// A locked kiosk's page stays the page: no file browser (downloads are refused, file fields see a cancelled
// choice) and the main frame goes only to the shown item's servers and the integrator's AllowedHosts. Unlocked,
// out of full screen or in developer mode the page may do as in a browser.
class TKioskPagePolicy : public TPagePolicy {
  public:
    // hosts: the service's hosts, which an item without custom servers talks to; allowedHosts: host names the item's
    // page may lead to besides its own servers.
    TKioskPagePolicy(const TfrmChrom &window, const TPageLockdown &lockdown, const TServiceHosts &hosts, bool devMode,
                     QStringList allowedHosts);

    bool MayUseFileDialogs() const override;
    bool MayNavigateTo(const QUrl &url) const override;

  private:
    bool Restricts() const;

    const TfrmChrom &m_window;
    const TPageLockdown &m_lockdown;
    const TServiceHosts &m_hosts;
    bool m_devMode;
    QStringList m_allowedHosts;
};

// True when a locked kiosk's main frame may go to url: the program's own data: and about: pages, and http(s)
// addresses whose host is one of the servers' or of allowedHosts.
bool IsKioskAddress(const QUrl &url, const QStringList &servers, const QStringList &allowedHosts);

// The host names of an "AllowedHosts" value: separated by commas, semicolons or blanks, without regard to case.
QStringList ParseAllowedHosts(const QString &value);
