/*
 * Carries a GET or POST through to its final reply, following redirects itself. Get and Post both
 * end in Exchange, which makes a new TwhRequest for each hop, sends it, reads the body, and then
 * returns the status or goes on to the next address. The size and completeness limits apply to
 * each hop, while the time limit covers the whole chain, since a hop is given only what is left of
 * it. Failures come back as negated error numbers, which StatusText turns into text.
 */
#include "WinHttpClient.h"

#include "CurlErrorMap.h"

#include <chrono>
#include <cstring>
#include <limits>
#include <memory>

namespace {
bool IsRedirect(int status)
{
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// The C library's description of an error number without trailing blanks, line breaks and full stops.
QString SystemMessage(qint64 number)
{
    // Guards the cast below: StatusText negates in 64 bits, and the lowest int becomes 2147483648,
    // which no int can hold.
    if (number < 0 || number > std::numeric_limits<int>::max())
        return {};
    const char *description = strerrordesc_np(int(number));
    if (!description)
        return {};
    QString text = QString::fromLocal8Bit(description);
    while (!text.isEmpty() && QStringLiteral(" \r\n.").contains(text.back()))
        text.chop(1);
    return text;
}
} // namespace

KxWinHTTP::KxWinHTTP(const QString &agent, bool useProxy, TwhOptions options)
    : Session(agent, useProxy, std::move(options))
{
}

void KxWinHTTP::SetExchangeLimits(qint64 maxBodyBytes, long timeLimitMs, bool requireComplete)
{
    // The three are stored one after the other, not as one step. An exchange already running keeps
    // the time limit it began with but reads the other two anew for each hop.
    MaxBodyBytes = maxBodyBytes;
    TimeLimitMs = timeLimitMs;
    RequireComplete = requireComplete;
}

int KxWinHTTP::Get(TwhConnect &connection, const TwhParsedURL &url, QByteArray &body)
{
    return Exchange(connection, url, false, {}, {}, body);
}

int KxWinHTTP::Post(TwhConnect &connection, const TwhParsedURL &url, const QByteArray &contentType,
                    const QByteArray &body, QByteArray &reply)
{
    return Exchange(connection, url, true, contentType, body, reply);
}

int KxWinHTTP::Exchange(TwhConnect &connection, const TwhParsedURL &url, bool isPost, const QByteArray &contentType,
                        const QByteArray &body, QByteArray &reply)
{
    if (!url.IsValid())
        return -WinHttpInvalidUrl;
    // A redirect to another server goes over a connection of its own, which lives for that hop only.
    std::unique_ptr<TwhConnect> hopConnection;
    const auto connectionFor = [&](const TwhParsedURL &target) -> TwhConnect & {
        if (connection.Serves(target))
            return connection;
        if (!hopConnection || !hopConnection->Serves(target))
            hopConnection = std::make_unique<TwhConnect>(Session, target);
        return *hopConnection;
    };
    using Clock = std::chrono::steady_clock;
    const long timeLimitMs = TimeLimitMs;
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeLimitMs);
    TwhParsedURL current = url;
    for (int redirects = 0;; ++redirects) {
        int status = 0;
        QString location;
        QByteArray received;
        {
            long leftMs = 0;
            if (timeLimitMs > 0) {
                leftMs = long(std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count());
                // Zero must not reach SetLimits, where it would mean no time limit at all.
                if (leftMs <= 0)
                    return -WinHttpTimeout;
            }
            // The request refers to both the connection and current, so the inner block ends it
            // before current is reassigned and before the next hop may replace hopConnection.
            TwhRequest request(connectionFor(current), current, isPost);
            request.SetLimits(MaxBodyBytes, leftMs, RequireComplete);
            if (isPost && !contentType.isEmpty())
                request.SetContentType(contentType);
            status = request.Send(isPost ? body : QByteArray());
            if (status <= 0)
                return -request.LastError();
            if (IsRedirect(status))
                location = request.RedirectURL();
            received = request.ReadBody();
        }
        // Also taken by a redirect status that names no new address: it is handed back like an
        // ordinary reply.
        if (location.isEmpty()) {
            reply = std::move(received);
            return status;
        }
        TwhParsedURL next(location);
        // Not followed from https to http: the caller gets the redirect reply itself.
        if (current.Scheme == SchemeHttps && next.Scheme == SchemeHttp) {
            reply = std::move(received);
            return status;
        }
        // The count starts at 0, so with MaxRedirects at 10 ten redirects are followed and the
        // eleventh fails.
        if (!next.IsValid() || redirects == MaxRedirects)
            return -WinHttpRedirectFailed;
        // 307 and 308 send the POST's body (a password) again: never to a server other than the one asked.
        if (isPost && (status == 307 || status == 308) && !SameServer(current, next))
            return -WinHttpRedirectFailed;
        // After 301, 302 or 303 the POST goes on as a GET without body or content type, and it
        // stays a GET for later hops.
        if (isPost && status != 307 && status != 308)
            isPost = false;
        current = std::move(next);
    }
}

QString KxWinHTTP::StatusText(int code)
{
    if (code > 0) {
        switch (code) {
        case 200:
            return QStringLiteral("HTTP_200_OK");
        case 403:
            return QStringLiteral("HTTP_403_Forbidden");
        case 404:
            return QStringLiteral("HTTP_404_NotFound");
        case 500:
            return QStringLiteral("HTTP_500_InternalServerError");
        case 503:
            return QStringLiteral("HTTP_503_ServiceUnavailable");
        default:
            return QStringLiteral("HTTP_%1").arg(code);
        }
    }
    const qint64 number = -qint64(code);
    // The C library is asked first and the WinHTTP table second: 12029 is no error number of the
    // library, so its text comes from ErrorName.
    QString message = SystemMessage(number);
    if (message.isEmpty() && number <= std::numeric_limits<int>::max())
        message = ErrorName(int(number));
    if (message.isEmpty())
        return QStringLiteral("#SOCKET#%1").arg(number);
    return QStringLiteral("#%1:").arg(number) + message;
}
