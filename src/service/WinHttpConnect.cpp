/*
 * Ties one easy handle to one scheme, host and port for its whole life; Serves ignores case in the
 * host name only.
 */
#include "WinHttpConnect.h"

TwhConnect::TwhConnect(const TwhSession &session, const TwhParsedURL &url)
    : Session(session), Handle(session.NewEasyHandle()), Scheme(url.Scheme), HostName(url.HostName), Port(url.Port)
{
}

TwhConnect::~TwhConnect()
{
    if (Handle)
        curl_easy_cleanup(Handle);
}

bool TwhConnect::Serves(const TwhParsedURL &url) const
{
    return url.Scheme == Scheme && url.Port == Port && url.HostName.compare(HostName, Qt::CaseInsensitive) == 0;
}
