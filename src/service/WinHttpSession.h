#pragma once

#include <QByteArray>
#include <QString>

#include <curl/curl.h>

#include <array>
#include <atomic>
#include <mutex>

// Settings of a session that tests change; the defaults are the desktop client's.
struct TwhOptions {
    QString ExtraCaFile;         // a PEM file of CA certificates trusted besides the system's store (tests)
    long ConnectTimeoutSec = 60; // limit for opening a connection
    long LowSpeedTimeSec = 30;   // a send or receive that makes no progress for this long fails with a time-out
};

// The session every connection is made from: user agent, proxy choice, and one share of cookies, TLS sessions
// and DNS answers for all its connections.
class TwhSession {
  public:
    // Opens the session; without useProxy no proxy is used, not even one named by the environment.
    TwhSession(const QString &agent, bool useProxy, TwhOptions options = {});
    ~TwhSession();
    TwhSession(const TwhSession &) = delete;
    TwhSession &operator=(const TwhSession &) = delete;

    // A new easy handle set up for this session (null when libcurl has no memory); the caller owns it.
    CURL *NewEasyHandle() const;

    // Makes every transfer of this session's handles fail from now on, those under way included.
    void Abort();

    CURLSH *Handle = nullptr; // shared cookies, TLS sessions and DNS cache; owned

  private:
    static void LockShare(CURL *, curl_lock_data data, curl_lock_access, void *self);
    static void UnlockShare(CURL *, curl_lock_data data, void *self);
    static int Progress(void *self, curl_off_t, curl_off_t, curl_off_t, curl_off_t);

    QByteArray Agent;
    bool UseProxy;
    TwhOptions Options;
    QByteArray CaFile;
    std::array<std::mutex, CURL_LOCK_DATA_LAST> ShareLocks;
    std::atomic<bool> Aborted{false};
};
