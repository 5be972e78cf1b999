#pragma once

#include "ParsedUrl.h"
#include "WinHttpSession.h"

// A connection to one server (scheme, host and port): one easy handle reused for successive requests, so that
// its socket and TLS session stay open between them. Used by one request at a time.
class TwhConnect {
  public:
    // Prepares a connection to the URL's server; no network traffic happens here.
    TwhConnect(const TwhSession &session, const TwhParsedURL &url);
    ~TwhConnect();
    TwhConnect(const TwhConnect &) = delete;
    TwhConnect &operator=(const TwhConnect &) = delete;

    // True when url names this connection's server.
    bool Serves(const TwhParsedURL &url) const;

    const TwhSession &Session; // not owned; outlives the connection
    CURL *Handle;              // owned; null when it could not be made
    int Scheme;                // SchemeHttp or SchemeHttps of the server
    QString HostName;          // host name of the server
    int Port;                  // port of the server
};
