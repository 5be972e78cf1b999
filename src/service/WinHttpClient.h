#pragma once

#include "WinHttpRequest.h"

#include <QByteArray>
#include <QString>

#include <atomic>

// The synchronous HTTP client: GET and POST on a connection the caller chooses. Result codes: above 0 the HTTP
// status, 0 or below the negated WinHTTP error number.
class KxWinHTTP {
  public:
    // Opens the session with agent as user agent; options change certificates and time-outs for tests.
    KxWinHTTP(const QString &agent, bool useProxy, TwhOptions options = {});

    // GET url on connection; body is set only when the result is above 0.
    int Get(TwhConnect &connection, const TwhParsedURL &url, QByteArray &body);
    // POST of body (UTF-8) with contentType (none sent when empty); reply is set only when the result is above 0.
    int Post(TwhConnect &connection, const TwhParsedURL &url, const QByteArray &contentType, const QByteArray &body,
             QByteArray &reply);

    // A short text for a result code, e.g. "HTTP_404_NotFound" or "#12029:WINHTTP_CANNOT_CONNECT ".
    static QString StatusText(int code);
    // The name of a WinHTTP error number with its trailing blank, or empty when the table has none.
    static QString ErrorName(int code);

    // Limits every exchange from now on: a reply body beyond maxBodyBytes (0: none) fails as an invalid server
    // response, an exchange that takes longer than timeLimitMs in all (0: none, redirects included) fails with a
    // time-out, and with requireComplete a body cut short of its announced length fails as a connection error.
    void SetExchangeLimits(qint64 maxBodyBytes, long timeLimitMs, bool requireComplete);

    TwhSession Session; // shared by every connection made for this client

    // Redirects followed before an exchange fails with WINHTTP_REDIRECT_FAILED.
    static constexpr int MaxRedirects = 10;

  private:
    std::atomic<qint64> MaxBodyBytes{0};
    std::atomic<long> TimeLimitMs{0};
    std::atomic<bool> RequireComplete{false};

    int Exchange(TwhConnect &connection, const TwhParsedURL &url, bool isPost, const QByteArray &contentType,
                 const QByteArray &body, QByteArray &reply);
};
