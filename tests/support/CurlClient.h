#pragma once

#include <curl/curl.h>

#include <QString>

#include <string>

// What a request brought back.
struct CurlReply {
    CURLcode result = CURLE_OK;
    long status = 0;
    std::string body;
    std::string location;           // the Location header of a redirect
    std::string contentDisposition; // the Content-Disposition header
};

// One libcurl handle; consecutive requests reuse its connection. Certificates are verified against caFile.
class CurlClient {
  public:
    explicit CurlClient(const QString &caFile = {});
    ~CurlClient();
    CurlClient(const CurlClient &) = delete;
    CurlClient &operator=(const CurlClient &) = delete;

    // GET of the URL; redirects are not followed.
    CurlReply Get(const QString &url);
    // POST of body (sent as UTF-8) with the content type.
    CurlReply Post(const QString &url, const QString &body, const char *contentType = "text/plain");
    // DELETE of the URL.
    CurlReply Delete(const QString &url);

  private:
    CurlReply Perform(const QString &url);

    CURL *handle;
    std::string caPath;
};
