#pragma once

#include <curl/curl.h>

// WinHTTP error numbers the client reports.
enum : int {
    WinHttpTimeout = 12002,
    WinHttpInternalError = 12004,
    WinHttpInvalidUrl = 12005,
    WinHttpNameNotResolved = 12007,
    WinHttpCannotConnect = 12029,
    WinHttpConnectionError = 12030,
    WinHttpSecureCertDateInvalid = 12037,
    WinHttpSecureCertCnInvalid = 12038,
    WinHttpSecureInvalidCa = 12045,
    WinHttpInvalidServerResponse = 12152,
    WinHttpRedirectFailed = 12156,
    WinHttpSecureChannelError = 12157,
    WinHttpSecureInvalidCert = 12169,
    WinHttpSecureFailure = 12175,
};

// The WinHTTP error number for a failed transfer; verifyResult is CURLINFO_SSL_VERIFYRESULT (an OpenSSL
// X509_V_ code) and only matters for certificate failures.
int WinHttpErrorFromCurl(CURLcode code, long verifyResult);
