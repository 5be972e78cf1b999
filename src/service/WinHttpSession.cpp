/*
 * Holds what the connections of one client have in common and makes their easy handles. The
 * constructor sets up a share object for cookies, TLS sessions and DNS answers, guarded by one
 * mutex for each kind of data, and NewEasyHandle joins each new handle to it. Abort only sets a
 * flag, which the running transfers notice through the Progress callback. Handles point back to
 * the session, so it has to outlive them.
 */
#include "WinHttpSession.h"

#include <QFile>

namespace {
void InitCurlOnce()
{
    // Later sessions skip the global set-up, and one opened at the same moment on another thread
    // waits here until it is done.
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}
} // namespace

// CaFile is made from the member Options, not from the parameter, which has been moved from by
// then; this relies on Options being declared before CaFile.
TwhSession::TwhSession(const QString &agent, bool useProxy, TwhOptions options)
    : Agent(agent.toUtf8()), UseProxy(useProxy), Options(std::move(options)),
      CaFile(QFile::encodeName(Options.ExtraCaFile))
{
    InitCurlOnce();
    Handle = curl_share_init();
    // Without a share the session still works: NewEasyHandle then makes handles that keep their
    // cookies and caches to themselves.
    if (!Handle)
        return;
    curl_share_setopt(Handle, CURLSHOPT_LOCKFUNC, &TwhSession::LockShare);
    curl_share_setopt(Handle, CURLSHOPT_UNLOCKFUNC, &TwhSession::UnlockShare);
    curl_share_setopt(Handle, CURLSHOPT_USERDATA, this);
    curl_share_setopt(Handle, CURLSHOPT_SHARE, CURL_LOCK_DATA_COOKIE);
    curl_share_setopt(Handle, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
    curl_share_setopt(Handle, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
}

TwhSession::~TwhSession()
{
    // libcurl refuses to free a share that easy handles still use, so the connections must be gone
    // by now.
    if (Handle)
        curl_share_cleanup(Handle);
}

void TwhSession::LockShare(CURL *, curl_lock_data data, curl_lock_access, void *self)
{
    static_cast<TwhSession *>(self)->ShareLocks.at(size_t(data)).lock();
}

void TwhSession::UnlockShare(CURL *, curl_lock_data data, void *self)
{
    static_cast<TwhSession *>(self)->ShareLocks.at(size_t(data)).unlock();
}

void TwhSession::Abort()
{
    Aborted = true;
}

int TwhSession::Progress(void *self, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
{
    // Any value other than 0 makes libcurl break off the transfer.
    return static_cast<const TwhSession *>(self)->Aborted ? 1 : 0;
}

CURL *TwhSession::NewEasyHandle() const
{
    CURL *easy = curl_easy_init();
    if (!easy)
        return nullptr;
    if (Handle)
        curl_easy_setopt(easy, CURLOPT_SHARE, Handle);
    curl_easy_setopt(easy, CURLOPT_USERAGENT, Agent.constData());
    if (!UseProxy)
        curl_easy_setopt(easy, CURLOPT_PROXY, "");
    // Keeps libcurl from using signals for its time-outs, which does not work with several
    // threads.
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(easy, CURLOPT_HTTP_VERSION, long(CURL_HTTP_VERSION_1_1));
    // Redirects are followed by the client itself so that https -> http can hand back the 3xx reply.
    curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(easy, CURLOPT_COOKIEFILE, ""); // cookie engine on, in memory only
    curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT, Options.ConnectTimeoutSec);
    // Together with the next option: a transfer slower than 1 byte per second for LowSpeedTimeSec
    // seconds is given up.
    curl_easy_setopt(easy, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(easy, CURLOPT_LOW_SPEED_TIME, Options.LowSpeedTimeSec);
    // Progress is called only while this is 0; without it Abort would have no effect.
    curl_easy_setopt(easy, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(easy, CURLOPT_XFERINFOFUNCTION, &TwhSession::Progress);
    curl_easy_setopt(easy, CURLOPT_XFERINFODATA, this);
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!CaFile.isEmpty()) {
        // The extra file replaces the default bundle, so the system's store stays trusted through its folder.
        curl_easy_setopt(easy, CURLOPT_CAINFO, CaFile.constData());
        if (const char *systemPath = curl_version_info(CURLVERSION_NOW)->capath)
            curl_easy_setopt(easy, CURLOPT_CAPATH, systemPath);
    }
    return easy;
}
