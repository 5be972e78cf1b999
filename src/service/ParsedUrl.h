#pragma once

#include <QByteArray>
#include <QString>

// WinHTTP scheme numbers, as used in server keys.
enum : int { SchemeHttp = 1, SchemeHttps = 2 };

// A URL split into the parts a request needs; only http and https URLs split.
class TwhParsedURL {
  public:
    // Splits url; on failure IsValid() is false and a diagnostic (query values masked) goes to DebugPrint.
    explicit TwhParsedURL(const QString &url);

    // True when the URL could be split.
    bool IsValid() const { return Scheme != 0; }

    int Scheme = 0;     // SchemeHttp or SchemeHttps; 0 when the URL could not be split
    QString HostName;   // host name as written (IPv6 literals keep their brackets)
    int Port = 0;       // explicit port, or 80 / 443 by scheme
    QString UrlPath;    // path with %xx decoded, without the query
    QString ExtraInfo;  // "?" and the query with %xx decoded, or empty
    QByteArray WireURL; // the URL as sent: normalised, still escaped, without fragment

    // The longest host, path or extra information that splits (the splitter's buffers hold 256 characters).
    static constexpr int MaxPartLength = 255;
};

// True when both URLs name one server: the same scheme, host (ignoring letter case) and port.
bool SameServer(const TwhParsedURL &a, const TwhParsedURL &b);

// The URL with user-info password, query values and fragment replaced by "***" and control characters escaped,
// so that session identifiers and passwords never reach a log.
QString MaskUrlSecrets(const QString &url);
