#pragma once

#include "WinHttpConnect.h"

// One exchange on a connection: headers, send, read. Lives for one exchange and one thread only.
class TwhRequest {
  public:
    // Prepares a GET or POST of url on connection, which must serve the URL's server.
    TwhRequest(TwhConnect &connection, const TwhParsedURL &url, bool isPost);
    ~TwhRequest();
    TwhRequest(const TwhRequest &) = delete;
    TwhRequest &operator=(const TwhRequest &) = delete;

    // Adds one header line ("Name:value"; "Name:" alone removes a header libcurl would add).
    void AddHeader(const QByteArray &line);
    // Adds "Content-Type:" directly followed by type.
    void SetContentType(const QByteArray &type);
    // Sends the request with body (ignored for GET) and receives the reply; the HTTP status, or -1 on failure.
    int Send(const QByteArray &body = {});
    // The reply body as it arrived (UTF-8 bytes); valid after a successful Send.
    QByteArray ReadBody();
    // The WinHTTP error number of a failed Send, 0 after success.
    int LastError() const { return Error; }
    // The absolute URL the reply's Location names, or empty.
    QString RedirectURL() const;
    // Limits for the next Send: a body beyond maxBodyBytes (0: none) fails at once with an invalid server
    // response, an exchange beyond timeLimitMs (0: none) with a time-out, and with requireComplete a body cut
    // short of its announced length fails with a connection error.
    void SetLimits(qint64 maxBodyBytes, long timeLimitMs, bool requireComplete);

    TwhConnect &Connect;     // the connection used; not owned
    const bool IsPost;       // POST when true, else GET
    const TwhParsedURL &URL; // what is asked for; not owned

  private:
    static size_t WriteBody(char *data, size_t size, size_t count, void *self);

    curl_slist *Headers = nullptr;
    QByteArray Body;
    int Error = 0;
    bool HasContentType = false;
    qint64 MaxBodyBytes = 0;
    long TimeLimitMs = 0;
    bool RequireComplete = false;
    bool BodyTooLarge = false;
};
