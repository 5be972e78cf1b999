/*
 * Performs HTTP requests on one curl handle and collects each answer in a CurlReply through two
 * callbacks. Options stay on the handle from one request to the next, so each method sets its
 * method and headers anew, and Post and Delete take back what a later request must not inherit.
 * Perform does the part they share; a failed transfer shows in result.
 */
#include "CurlClient.h"

#include <strings.h>

namespace {

size_t AppendBody(char *data, size_t size, size_t count, void *reply)
{
    // Curl delivers a body in pieces, hence the append. Returning less than it handed over would
    // abort the transfer.
    static_cast<CurlReply *>(reply)->body.append(data, size * count);
    return size * count;
}

size_t ReadHeader(char *data, size_t size, size_t count, void *reply)
{
    const std::string line(data, size * count);
    const auto colon = line.find(':');
    // The comparison covers only as many characters as stand before the colon, so "Content: x"
    // would match too; the length test rules that out.
    if (colon != std::string::npos && strncasecmp(line.c_str(), "Content-Disposition", colon) == 0 &&
        colon == std::string("Content-Disposition").size()) {
        const auto end = line.find_last_not_of("\r\n");
        // In "Content-Disposition: a\r\n" the colon is at 19 and end at 21, so one character is
        // taken from position 21: "a".
        static_cast<CurlReply *>(reply)->contentDisposition = line.substr(colon + 2, end - colon - 1);
    }
    return size * count;
}

} // namespace

CurlClient::CurlClient(const QString &caFile) : handle(curl_easy_init()), caPath(caFile.toStdString())
{
    curl_easy_setopt(handle, CURLOPT_PROXY, "");
    curl_easy_setopt(handle, CURLOPT_TIMEOUT, 30L);
    if (!caPath.empty())
        curl_easy_setopt(handle, CURLOPT_CAINFO, caPath.c_str());
    curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, AppendBody);
    curl_easy_setopt(handle, CURLOPT_HEADERFUNCTION, ReadHeader);
}

CurlClient::~CurlClient()
{
    curl_easy_cleanup(handle);
}

CurlReply CurlClient::Get(const QString &url)
{
    curl_easy_setopt(handle, CURLOPT_HTTPGET, 1L);
    curl_easy_setopt(handle, CURLOPT_HTTPHEADER, nullptr);
    return Perform(url);
}

CurlReply CurlClient::Post(const QString &url, const QString &body, const char *contentType)
{
    const std::string bytes = body.toStdString();
    const std::string typeHeader = std::string("Content-Type: ") + contentType;
    curl_slist *headers = curl_slist_append(nullptr, typeHeader.c_str());
    curl_easy_setopt(handle, CURLOPT_HTTPHEADER, headers);
    // The size must be set before the copy, which takes that many bytes. It counts UTF-8 bytes,
    // not characters.
    curl_easy_setopt(handle, CURLOPT_POSTFIELDSIZE, long(bytes.size()));
    curl_easy_setopt(handle, CURLOPT_COPYPOSTFIELDS, bytes.c_str());
    CurlReply reply = Perform(url);
    // Curl keeps a pointer to the list, not a copy, so the handle must let go of it before it is
    // freed.
    curl_easy_setopt(handle, CURLOPT_HTTPHEADER, nullptr);
    curl_slist_free_all(headers);
    return reply;
}

CurlReply CurlClient::Delete(const QString &url)
{
    curl_easy_setopt(handle, CURLOPT_HTTPGET, 1L);
    curl_easy_setopt(handle, CURLOPT_HTTPHEADER, nullptr);
    // Replaces only the method word of the GET prepared above, and would stay in force for later
    // requests unless reset.
    curl_easy_setopt(handle, CURLOPT_CUSTOMREQUEST, "DELETE");
    CurlReply reply = Perform(url);
    curl_easy_setopt(handle, CURLOPT_CUSTOMREQUEST, nullptr);
    return reply;
}

CurlReply CurlClient::Perform(const QString &url)
{
    CurlReply reply;
    const std::string address = url.toStdString();
    curl_easy_setopt(handle, CURLOPT_URL, address.c_str());
    curl_easy_setopt(handle, CURLOPT_WRITEDATA, &reply);
    curl_easy_setopt(handle, CURLOPT_HEADERDATA, &reply);
    reply.result = curl_easy_perform(handle);
    curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &reply.status);
    char *location = nullptr;
    // The string belongs to the handle, so it is copied into the reply.
    if (curl_easy_getinfo(handle, CURLINFO_REDIRECT_URL, &location) == CURLE_OK && location)
        reply.location = location;
    return reply;
}
