#pragma once

#include "WinHttpClient.h"

#include <QString>
#include <QStringList>

#include <map>
#include <memory>
#include <mutex>
#include <vector>

// States of a connection slot.
enum THttpCacheSlotState : int {
    SlotFree = 0, // never used, no connection
    SlotIdle = 1, // has a connection, available
    SlotBusy = 2, // in use by one exchange
};

// One connection slot of a server; its connection is made the first time the slot is taken and then kept.
struct THttpCacheSlot {
    int State = SlotFree;                // a THttpCacheSlotState
    std::unique_ptr<TwhConnect> Connect; // made when the slot is first taken; null while SlotFree
};

// The pool through which the service is called: per server a fixed number of connection serverSlots, and a
// line-oriented GET and POST. Construct it empty, then call Init once.
class TQuvHttpCache {
  public:
    // An empty pool; cheap, nothing is opened before Init.
    TQuvHttpCache() = default;
    ~TQuvHttpCache();
    TQuvHttpCache(const TQuvHttpCache &) = delete;
    TQuvHttpCache &operator=(const TQuvHttpCache &) = delete;

    // Opens the client ("QuvHTTP", no proxy) and sets the serverSlots per server and the polling wait; once only.
    // options change certificates and time-outs for tests.
    void Init(int slotsPerHost, int waitMs, TwhOptions options = {});

    // Every exchange from now on ends with a time-out after this long in all (connect, send and receive).
    void SetExchangeTimeLimit(int seconds);
    // Ends the exchanges under way and every later one with a failure (at shutdown, so nobody waits on a server).
    void AbortAll();

    // A login or group reply is a few lines; a larger one is refused as an invalid server response.
    static constexpr qint64 MaxReplyBytes = 1024 * 1024;
    // Overall limit of an exchange unless SetExchangeTimeLimit changes it.
    static constexpr int DefaultExchangeTimeLimitSec = 30;

    // GET url; the result code of the exchange. Only on 200 is reply replaced by the reply body's lines.
    int Get(const QString &url, QStringList &reply);
    // POST of the request lines (UTF-8, CR LF after each) as "text/plain"; result and reply as for Get.
    int Post(const QString &url, const QStringList &request, QStringList &reply);

    // A short text for a result code (KxWinHTTP::StatusText).
    static QString StatusText(int code);

    // The server key of a split URL: scheme number, host and port as "%d:%s:%d".
    static QString ServerKey(const TwhParsedURL &url);
    // How many connections have been made for a server key so far (for tests and benchmarks).
    int ConnectionCount(const QString &serverKey) const;

  private:
    struct CaseInsensitiveLess {
        bool operator()(const QString &a, const QString &b) const { return a.compare(b, Qt::CaseInsensitive) < 0; }
    };

    int Exchange(const QString &url, bool isPost, const QByteArray &body, QStringList &reply);
    THttpCacheSlot &Acquire(const TwhParsedURL &url);
    void Release(THttpCacheSlot &slot);
    THttpCacheSlot *TakeSlot(std::vector<THttpCacheSlot> &serverSlots, int state);

    std::unique_ptr<std::mutex> Lock;                                          // guards Hosts and every slot's State
    std::unique_ptr<KxWinHTTP> Client;                                         // "QuvHTTP", no proxy
    std::map<QString, std::vector<THttpCacheSlot>, CaseInsensitiveLess> Hosts; // server key -> its slots
    int SlotsPerHost = 0;
    int WaitMs = 0; // pause before looking again for a free slot
};
