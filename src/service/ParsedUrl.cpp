#include "ParsedUrl.h"

#include "common/DebugPrint.h"

#include <QStringList>

#include <curl/curl.h>

#include <memory>

namespace {

struct UrlHandleDeleter {
    void operator()(CURLU *handle) const { curl_url_cleanup(handle); }
};
using UrlHandle = std::unique_ptr<CURLU, UrlHandleDeleter>;

// One part of a parsed URL as text; false when the URL has no such part or it does not decode.
bool GetPart(CURLU *url, CURLUPart part, unsigned flags, QByteArray &out)
{
    char *text = nullptr;
    const CURLUcode rc = curl_url_get(url, part, &text, flags);
    if (rc != CURLUE_OK) {
        out.clear();
        return false;
    }
    out = QByteArray(text);
    curl_free(text);
    return true;
}

QString MaskQueryValues(const QString &query)
{
    QStringList fields = query.split(QLatin1Char('&'));
    for (QString &field : fields) {
        if (field.isEmpty())
            continue;
        const qsizetype eq = field.indexOf(QLatin1Char('='));
        field = eq < 0 ? QStringLiteral("***") : field.left(eq + 1) + QStringLiteral("***");
    }
    return fields.join(QLatin1Char('&'));
}

} // namespace

bool SameServer(const TwhParsedURL &a, const TwhParsedURL &b)
{
    return a.Scheme == b.Scheme && a.Port == b.Port && a.HostName.compare(b.HostName, Qt::CaseInsensitive) == 0;
}

QString MaskUrlSecrets(const QString &url)
{
    QString masked = url;
    const qsizetype fragment = masked.indexOf(QLatin1Char('#'));
    if (fragment >= 0)
        masked = masked.left(fragment + 1) + QStringLiteral("***");
    const qsizetype query = masked.indexOf(QLatin1Char('?'));
    if (query >= 0) {
        const qsizetype end = fragment >= 0 ? masked.indexOf(QLatin1Char('#'), query) : masked.size();
        masked = masked.left(query + 1) + MaskQueryValues(masked.mid(query + 1, end - query - 1)) + masked.mid(end);
    }
    // user:password@ in the authority
    const qsizetype authority = masked.indexOf(QStringLiteral("://"));
    const qsizetype authorityStart = authority >= 0 ? authority + 3 : 0;
    qsizetype authorityEnd = masked.size();
    for (const QChar stop : {QLatin1Char('/'), QLatin1Char('?'), QLatin1Char('#')}) {
        const qsizetype at = masked.indexOf(stop, authorityStart);
        if (at >= 0 && at < authorityEnd)
            authorityEnd = at;
    }
    const qsizetype at = masked.lastIndexOf(QLatin1Char('@'), authorityEnd - 1);
    if (at >= authorityStart) {
        const qsizetype colon = masked.indexOf(QLatin1Char(':'), authorityStart);
        if (colon >= 0 && colon < at)
            masked = masked.left(colon + 1) + QStringLiteral("***") + masked.mid(at);
    }
    // One diagnostic stays one line.
    QString escaped;
    escaped.reserve(masked.size());
    for (const QChar c : masked) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7f)
            escaped += QStringLiteral("%%1").arg(c.unicode(), 2, 16, QLatin1Char('0')).toUpper();
        else
            escaped += c;
    }
    return escaped;
}

// The parts of a URL as libcurl splits it, still as bytes.
struct TCurlParts {
    QByteArray scheme, host, port, path, query, wire;
};

// Splits text with libcurl; false when it does not split or a part does not decode.
bool SplitWithCurl(const QByteArray &text, TCurlParts &parts)
{
    UrlHandle handle(curl_url());
    // Spaces and non-ASCII characters are escaped on entry, as the system's own client does when sending.
    if (!handle || curl_url_set(handle.get(), CURLUPART_URL, text.constData(), CURLU_URLENCODE) != CURLUE_OK)
        return false;
    if (!GetPart(handle.get(), CURLUPART_SCHEME, 0, parts.scheme) ||
        !GetPart(handle.get(), CURLUPART_HOST, 0, parts.host) ||
        !GetPart(handle.get(), CURLUPART_PORT, CURLU_DEFAULT_PORT, parts.port) ||
        !GetPart(handle.get(), CURLUPART_PATH, CURLU_URLDECODE, parts.path))
        return false;
    QByteArray raw;
    // A query that does not decode (for example %00) makes the URL unusable, as a missing one does not.
    if (!GetPart(handle.get(), CURLUPART_QUERY, CURLU_URLDECODE, parts.query) &&
        GetPart(handle.get(), CURLUPART_QUERY, 0, raw))
        return false;
    curl_url_set(handle.get(), CURLUPART_FRAGMENT, nullptr, 0);
    return GetPart(handle.get(), CURLUPART_URL, 0, parts.wire);
}

TwhParsedURL::TwhParsedURL(const QString &url)
{
    // Fields are assigned only at the end, so a failure leaves the object unusable (Scheme 0).
    const auto fail = [&] { LogWarning(LogData(), QStringLiteral("WinHttpCrackUrl:ERROR:") + MaskUrlSecrets(url)); };

    // A NUL would cut the text short on its way to libcurl.
    if (url.contains(QChar(0))) {
        fail();
        return;
    }
    // The parts are taken from the wire form, so they name what is sent even where libcurl normalises while it
    // builds that form (a host written "%34" goes out as "4", which reads back as 0.0.0.4).
    TCurlParts parts;
    if (!SplitWithCurl(url.toUtf8(), parts) || !SplitWithCurl(QByteArray(parts.wire), parts)) {
        fail();
        return;
    }
    const QByteArray &scheme = parts.scheme, &host = parts.host, &port = parts.port, &path = parts.path,
                     &query = parts.query, &wire = parts.wire;

    int schemeNumber = 0;
    if (scheme == "http")
        schemeNumber = SchemeHttp;
    else if (scheme == "https")
        schemeNumber = SchemeHttps;
    bool portOk = false;
    const int portNumber = port.toInt(&portOk);
    const QString hostText = QString::fromUtf8(host);
    const QString pathText = QString::fromUtf8(path);
    // An empty query ("/p?") is not sent, so it gives no extra information either.
    const QString extraText = query.isEmpty() ? QString() : QStringLiteral("?") + QString::fromUtf8(query);
    // The host goes onto the wire as libcurl decoded it; bytes that are not UTF-8 make no usable host name.
    const bool hostIsText = hostText.toUtf8() == host;
    if (schemeNumber == 0 || !hostIsText || !portOk || portNumber <= 0 || portNumber > 65535 || hostText.isEmpty() ||
        hostText.size() > MaxPartLength || pathText.size() > MaxPartLength || extraText.size() > MaxPartLength) {
        fail();
        return;
    }
    Scheme = schemeNumber;
    HostName = hostText;
    Port = portNumber;
    UrlPath = pathText;
    ExtraInfo = extraText;
    WireURL = wire;
}
