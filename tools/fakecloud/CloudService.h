#pragma once

#include "Accounts.h"
#include "ServiceStats.h"
#include "Sessions.h"

#include <httplib.h>

#include <atomic>
#include <optional>
#include <string>

// The endpoints of the stand-in service: logins, group information, pages, downloads and admin requests.
class CloudService {
  public:
    // httpPort is the port whose address a device login returns when its account names none.
    CloudService(const AccountBook &accounts, SessionTable &sessions, ServiceStats &stats, int httpPort);

    // Registers every endpoint on server, which speaks scheme ("http" or "https").
    void Install(httplib::Server &server, const std::string &scheme);

  private:
    void LoginDevice(const httplib::Request &req, httplib::Response &res);
    void LoginGroup(const httplib::Request &req, httplib::Response &res);
    void LoginLumiface(const httplib::Request &req, httplib::Response &res);
    void GroupRequest(const httplib::Request &req, httplib::Response &res);
    void ServeItemPage(const httplib::Request &req, httplib::Response &res, const std::string &scheme,
                       const std::string &pageType, AccountKind kind);
    void ServeFrame(const httplib::Request &req, httplib::Response &res);
    void Expire(const httplib::Request &req, httplib::Response &res);
    void ExpireAll(const httplib::Request &req, httplib::Response &res);

    // The account when name and password match; otherwise null and the failure reply in res.
    const Account *Authenticate(AccountKind kind, const QString &name, const QString &password,
                                httplib::Response &res) const;

    const AccountBook &accounts;
    SessionTable &sessions;
    ServiceStats &stats;
    const int httpPort;
    std::atomic<bool> refuseLogins{false}; // every login answers the service's refusal
    std::atomic<int> hangingPages{0};      // this many next item pages loop for ever after load
};
