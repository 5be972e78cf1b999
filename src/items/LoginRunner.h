#pragma once

#include "Item.h"
#include "ServiceServers.h"

#include <QObject>
#include <QThreadPool>

#include <functional>

class TQuvHttpCache;

// A login step run on a copy of an item at the service of hosts; true when the copy is now logged in.
using TLoginWork = std::function<bool(TpcItem &item, TQuvHttpCache &http, const TServiceHosts &hosts)>;
// What the caller hears, on its own thread: whether the work succeeded and the copy it ran on (session,
// type and group information as the work left them).
using TLoginDone = std::function<void(bool ok, const TpcItem &item)>;

// Runs logins and group requests off the user-interface thread, so that no window stops painting while a
// server is slow. Each login runs on a copy of the item, since the list may change meanwhile; its result comes
// back through the event loop of a context object and is dropped when that object is gone (an abandoned login).
class TLoginRunner {
  public:
    // hosts are the owner's: each login takes a copy of them as they are when it starts.
    TLoginRunner(TQuvHttpCache &http, const TServiceHosts &hosts);
    // Aborts the exchanges still running and waits for them, so that the cache outlives every login.
    ~TLoginRunner();
    TLoginRunner(const TLoginRunner &) = delete;
    TLoginRunner &operator=(const TLoginRunner &) = delete;

    // Starts work on a copy of item; done is called on context's thread unless context is destroyed first.
    void Start(const TpcItem &item, QObject *context, TLoginDone done, TLoginWork work = LoginByType);
    // Waits until no work runs; false after msecs (tests).
    bool WaitForIdle(int msecs);

    // The login of the item's type (TpcItem::Login).
    static bool LoginByType(TpcItem &item, TQuvHttpCache &http, const TServiceHosts &hosts);

  private:
    TQuvHttpCache &m_http;
    const TServiceHosts &m_hosts;
    QObject m_relay; // lives on the creating thread; results are posted to it, then handed to their context
    QThreadPool m_pool;
};
