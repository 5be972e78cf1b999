/*
 * Keeps a fixed number of reusable connections per server and runs line-based GET and POST
 * exchanges over them. Get and Post both go through Exchange, which splits the URL, takes a slot
 * with Acquire, sends the request on that slot's connection and hands it back through Release.
 * Threads share the server map and slot states under one mutex, which is not held during the
 * exchange itself. Init must come before any exchange.
 */
#include "HttpCache.h"

#include "CurlErrorMap.h"
#include "common/ContractCheck.h"
#include "common/TextLines.h"

#include <chrono>
#include <functional>
#include <thread>

TQuvHttpCache::~TQuvHttpCache()
{
    // Connections before the session they were made from.
    Hosts.clear();
    Client.reset();
}

void TQuvHttpCache::Init(int slotsPerHost, int waitMs, TwhOptions options)
{
    // Lock doubles as the mark that Init has run.
    KX_REQUIRE(!Lock);
    KX_REQUIRE(slotsPerHost > 0);
    KX_REQUIRE(waitMs >= 0);
    Lock = std::make_unique<std::mutex>();
    Client = std::make_unique<KxWinHTTP>(QStringLiteral("QuvHTTP"), false, std::move(options));
    SlotsPerHost = slotsPerHost;
    WaitMs = waitMs;
    SetExchangeTimeLimit(DefaultExchangeTimeLimitSec);
}

void TQuvHttpCache::SetExchangeTimeLimit(int seconds)
{
    KX_REQUIRE(Client);
    KX_REQUIRE(seconds > 0);
    // Replies are read line by line, so a reply cut short would pass for a shorter one.
    Client->SetExchangeLimits(MaxReplyBytes, long(seconds) * 1000, true);
}

void TQuvHttpCache::AbortAll()
{
    if (Client)
        Client->Session.Abort();
}

QString TQuvHttpCache::ServerKey(const TwhParsedURL &url)
{
    return QString::asprintf("%d:%s:%d", url.Scheme, url.HostName.toUtf8().constData(), url.Port);
}

int TQuvHttpCache::ConnectionCount(const QString &serverKey) const
{
    KX_REQUIRE(Lock);
    std::lock_guard guard(*Lock);
    const auto found = Hosts.find(serverKey);
    if (found == Hosts.end())
        return 0;
    int count = 0;
    // A busy slot counts even while its connection is still being made.
    for (const THttpCacheSlot &slot : found->second)
        count += slot.State != SlotFree ? 1 : 0;
    return count;
}

THttpCacheSlot *TQuvHttpCache::TakeSlot(std::vector<THttpCacheSlot> &serverSlots, int state)
{
    // The caller must hold Lock: finding a slot and marking it busy is then one step, so two
    // threads cannot get the same one.
    for (THttpCacheSlot &slot : serverSlots) {
        if (slot.State == state) {
            slot.State = SlotBusy;
            return &slot;
        }
    }
    return nullptr;
}

THttpCacheSlot &TQuvHttpCache::Acquire(const TwhParsedURL &url)
{
    KX_REQUIRE(Lock);
    const QString key = ServerKey(url);
    std::unique_lock guard(*Lock);
    auto found = Hosts.find(key);
    if (found == Hosts.end())
        found = Hosts.emplace(key, std::vector<THttpCacheSlot>(size_t(SlotsPerHost))).first;
    // This reference outlives the unlocks below: map entries do not move when other servers are
    // added, and the vector keeps its size.
    std::vector<THttpCacheSlot> &serverSlots = found->second;
    if (THttpCacheSlot *idle = TakeSlot(serverSlots, SlotIdle))
        return *idle;
    if (THttpCacheSlot *fresh = TakeSlot(serverSlots, SlotFree)) {
        guard.unlock();
        // The slot is ours while busy, so the connection is made outside the lock.
        fresh->Connect = std::make_unique<TwhConnect>(Client->Session, url);
        return *fresh;
    }
    // Only idle slots matter here, since a slot never returns to SlotFree. With two slots per
    // server, a third concurrent exchange looks again every WaitMs until one is released, with no
    // limit on the wait.
    for (;;) {
        guard.unlock();
        std::this_thread::sleep_for(std::chrono::milliseconds(WaitMs));
        guard.lock();
        if (THttpCacheSlot *idle = TakeSlot(serverSlots, SlotIdle))
            return *idle;
    }
}

void TQuvHttpCache::Release(THttpCacheSlot &slot)
{
    std::lock_guard guard(*Lock);
    slot.State = SlotIdle;
}

int TQuvHttpCache::Get(const QString &url, QStringList &reply)
{
    return Exchange(url, false, {}, reply);
}

int TQuvHttpCache::Post(const QString &url, const QStringList &request, QStringList &reply)
{
    return Exchange(url, true, JoinTextLines(request).toUtf8(), reply);
}

int TQuvHttpCache::Exchange(const QString &url, bool isPost, const QByteArray &body, QStringList &reply)
{
    const TwhParsedURL parsed(url);
    // Rejected before a slot is taken; the caller gets -12005.
    if (!parsed.IsValid())
        return -WinHttpInvalidUrl;
    // Released on every way out, or the slot would stay busy and its server would be one slot short for good.
    const std::unique_ptr<THttpCacheSlot, std::function<void(THttpCacheSlot *)>> slot(
        &Acquire(parsed), [this](THttpCacheSlot *taken) { Release(*taken); });
    QByteArray received;
    const int result = isPost ? Client->Post(*slot->Connect, parsed, "text/plain", body, received)
                              : Client->Get(*slot->Connect, parsed, received);
    if (result == 200)
        reply = SplitTextLines(QString::fromUtf8(received));
    return result;
}

QString TQuvHttpCache::StatusText(int code)
{
    return KxWinHTTP::StatusText(code);
}
