/*
 * Performs one HTTP exchange on the easy handle of a TwhConnect. The constructor and
 * SetContentType collect header lines, Send puts them and the limits on the handle and blocks
 * until the transfer ends, and WriteBody gathers the reply meanwhile. After a successful Send,
 * ReadBody hands over the body and RedirectURL asks the handle for the next address, so both must
 * come before the handle's next transfer. The handle outlives the request, which is why pointers
 * into the request are taken off it again.
 */
#include "WinHttpRequest.h"

#include "CurlErrorMap.h"

#include <utility>

namespace {
// A reply announcing more than this is still read, just not into one buffer reserved up front.
constexpr curl_off_t MaxReservedBody = 16 * 1024 * 1024;
} // namespace

TwhRequest::TwhRequest(TwhConnect &connection, const TwhParsedURL &url, bool isPost)
    : Connect(connection), IsPost(isPost), URL(url)
{
    // Never answered from a cache on the way.
    AddHeader("Pragma:no-cache");
    AddHeader("Cache-Control:no-cache");
    // Stops libcurl from adding "Expect: 100-continue" to larger POSTs and then waiting for the
    // server's go-ahead before it sends the body.
    AddHeader("Expect:");
}

TwhRequest::~TwhRequest()
{
    if (Connect.Handle) {
        // The handle lives on in the connection and would keep pointers to the header list and to
        // this object, so both are cleared before the list is freed.
        curl_easy_setopt(Connect.Handle, CURLOPT_HTTPHEADER, nullptr);
        curl_easy_setopt(Connect.Handle, CURLOPT_WRITEDATA, nullptr);
    }
    curl_slist_free_all(Headers);
}

void TwhRequest::AddHeader(const QByteArray &line)
{
    // A failed append returns null and leaves the old list intact; assigning the result directly
    // would lose that list.
    if (curl_slist *grown = curl_slist_append(Headers, line.constData()))
        Headers = grown;
    if (line.toLower().startsWith("content-type:"))
        HasContentType = true;
}

void TwhRequest::SetContentType(const QByteArray &type)
{
    AddHeader("Content-Type:" + type);
}

void TwhRequest::SetLimits(qint64 maxBodyBytes, long timeLimitMs, bool requireComplete)
{
    MaxBodyBytes = maxBodyBytes;
    TimeLimitMs = timeLimitMs;
    RequireComplete = requireComplete;
}

size_t TwhRequest::WriteBody(char *data, size_t size, size_t count, void *self)
{
    auto *request = static_cast<TwhRequest *>(self);
    const qint64 bytes = qint64(size * count);
    // Still empty means that nothing has been stored yet, so the announced length can reject a
    // large reply before any of it is kept. The length is -1 when the server gave none, and then
    // only the running check below applies.
    if (request->Body.isEmpty()) {
        curl_off_t announced = -1;
        curl_easy_getinfo(request->Connect.Handle, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &announced);
        if (request->MaxBodyBytes > 0 && announced > request->MaxBodyBytes) {
            request->BodyTooLarge = true;
            return 0;
        }
        if (announced > 0 && announced <= MaxReservedBody)
            request->Body.reserve(qsizetype(announced));
    }
    // Stops the transfer as soon as the cap is passed, without reading the rest.
    if (request->MaxBodyBytes > 0 && request->Body.size() + bytes > request->MaxBodyBytes) {
        request->BodyTooLarge = true;
        // Taking fewer bytes than offered makes libcurl end the transfer with a write error;
        // BodyTooLarge tells Send the real reason.
        return 0;
    }
    request->Body.append(data, qsizetype(bytes));
    return size * count;
}

int TwhRequest::Send(const QByteArray &body)
{
    CURL *easy = Connect.Handle;
    if (!easy || !Connect.Serves(URL)) {
        Error = WinHttpInternalError;
        return -1;
    }
    Body.clear();
    BodyTooLarge = false;
    // Set for each Send, even when 0, because the handle keeps the value of the request before.
    curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, TimeLimitMs);
    curl_easy_setopt(easy, CURLOPT_URL, URL.WireURL.constData());
    if (IsPost) {
        // Without a type of ours libcurl would add a form type of its own.
        if (!HasContentType)
            AddHeader("Content-Type:");
        curl_easy_setopt(easy, CURLOPT_POST, 1L);
        curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(body.size()));
        // libcurl keeps only the pointer and does not copy the bytes, so body must stay unchanged
        // until the transfer is over; the pointer is cleared after that.
        curl_easy_setopt(easy, CURLOPT_POSTFIELDS, body.constData());
    } else {
        curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
    }
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, Headers);
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &TwhRequest::WriteBody);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, this);

    const CURLcode rc = curl_easy_perform(easy);
    long status = 0;
    curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
    if (IsPost)
        curl_easy_setopt(easy, CURLOPT_POSTFIELDS, nullptr);
    // A reply cut short before its announced length still counts unless the caller needs it whole: the body
    // holds what arrived.
    if ((rc == CURLE_OK || (rc == CURLE_PARTIAL_FILE && !RequireComplete)) && status > 0) {
        Error = 0;
        return int(status);
    }
    long verifyResult = 0;
    curl_easy_getinfo(easy, CURLINFO_SSL_VERIFYRESULT, &verifyResult);
    // BodyTooLarge has to be looked at before the curl code, which is then just the write error
    // that WriteBody caused. CURLE_OK gets here only when there was no HTTP status.
    if (rc == CURLE_OK || BodyTooLarge)
        Error = WinHttpInvalidServerResponse;
    else if (rc == CURLE_PARTIAL_FILE)
        Error = WinHttpConnectionError;
    else
        Error = WinHttpErrorFromCurl(rc, verifyResult);
    return -1;
}

QByteArray TwhRequest::ReadBody()
{
    // Moves the body out, so a second call returns an empty one.
    return std::exchange(Body, QByteArray());
}

QString TwhRequest::RedirectURL() const
{
    char *location = nullptr;
    // The string belongs to the handle and lasts only until its next transfer or cleanup, hence
    // the copy below.
    if (!Connect.Handle || curl_easy_getinfo(Connect.Handle, CURLINFO_REDIRECT_URL, &location) != CURLE_OK || !location)
        return {};
    return QString::fromUtf8(location);
}
