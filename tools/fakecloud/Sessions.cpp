/*
 * Hands out random session identifiers and answers whether they are still live. Expired entries
 * stay in the table, marked or past their time, so Expire can still tell a known identifier from
 * an unknown one.
 */
#include "Sessions.h"

#include <openssl/rand.h>

#include <stdexcept>

namespace {

std::string RandomSessionId()
{
    unsigned char bytes[16];
    if (RAND_bytes(bytes, sizeof bytes) != 1)
        throw std::runtime_error("no random bytes for a session identifier");
    static const char digits[] = "0123456789abcdef";
    std::string sid;
    for (unsigned char b : bytes) {
        // High half first: byte 0xA7 becomes "a7", so 16 bytes give 32 characters.
        sid += digits[b >> 4];
        sid += digits[b & 0x0F];
    }
    return sid;
}

} // namespace

SessionTable::SessionTable(std::chrono::seconds lifetime) : lifetime(lifetime) {}

std::string SessionTable::Create(AccountKind kind, const QString &accountName)
{
    std::lock_guard lock(mutex);
    std::string sid;
    // The lock covers both the check and the insert, so two logins cannot take the same
    // identifier.
    do
        sid = RandomSessionId();
    while (entries.count(sid));
    entries[sid] = Entry{Session{kind, accountName}, std::chrono::steady_clock::now() + lifetime, false};
    return sid;
}

std::optional<Session> SessionTable::Find(const std::string &sid) const
{
    std::lock_guard lock(mutex);
    const auto found = entries.find(sid);
    if (found == entries.end() || !IsLive(found->second))
        return std::nullopt;
    return found->second.session;
}

bool SessionTable::Expire(const std::string &sid)
{
    std::lock_guard lock(mutex);
    const auto found = entries.find(sid);
    if (found == entries.end())
        return false;
    found->second.expired = true;
    return true;
}

int SessionTable::ExpireAll()
{
    std::lock_guard lock(mutex);
    int live = 0;
    for (auto &[sid, entry] : entries) {
        // Counted before the flag is set, or the result would be zero.
        live += IsLive(entry) ? 1 : 0;
        entry.expired = true;
    }
    return live;
}

// Callers hold the mutex. With a lifetime of 60, a session is live until just before second 60;
// with 0 the time is ignored.
bool SessionTable::IsLive(const Entry &entry) const
{
    return !entry.expired && (lifetime.count() == 0 || std::chrono::steady_clock::now() < entry.expires);
}
