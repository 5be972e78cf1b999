#pragma once

#include "Accounts.h"

#include <QString>

#include <chrono>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

// A logged-in account as the session table knows it.
struct Session {
    AccountKind kind;
    QString accountName;
};

// The session identifiers handed out by logins; thread-safe.
class SessionTable {
  public:
    // lifetime zero keeps sessions until an admin request expires them.
    explicit SessionTable(std::chrono::seconds lifetime);

    // A fresh random session identifier for the account.
    std::string Create(AccountKind kind, const QString &accountName);

    // The live session of that identifier, or nothing when it is unknown or expired.
    std::optional<Session> Find(const std::string &sid) const;

    // Expires one session; false when the identifier is unknown.
    bool Expire(const std::string &sid);

    // Expires every session; returns how many were live.
    int ExpireAll();

  private:
    struct Entry {
        Session session;
        std::chrono::steady_clock::time_point expires;
        bool expired = false;
    };
    bool IsLive(const Entry &entry) const;

    const std::chrono::seconds lifetime;
    mutable std::mutex mutex;
    std::unordered_map<std::string, Entry> entries;
};
