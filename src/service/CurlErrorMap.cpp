#include "CurlErrorMap.h"

#include <openssl/x509_vfy.h>

namespace {
int CertificateError(long verifyResult)
{
    switch (verifyResult) {
    // The chain was fine and libcurl's own host name check failed: it leaves X509_V_OK, or (7.88) marks the
    // result as not OK with 1.
    case X509_V_OK:
    case X509_V_ERR_UNSPECIFIED:
    case X509_V_ERR_HOSTNAME_MISMATCH:
    case X509_V_ERR_IP_ADDRESS_MISMATCH:
        return WinHttpSecureCertCnInvalid;
    case X509_V_ERR_CERT_HAS_EXPIRED:
    case X509_V_ERR_CERT_NOT_YET_VALID:
        return WinHttpSecureCertDateInvalid;
    case X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT:
    case X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN:
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT:
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY:
    case X509_V_ERR_UNABLE_TO_VERIFY_LEAF_SIGNATURE:
        return WinHttpSecureInvalidCa;
    default:
        return WinHttpSecureInvalidCert;
    }
}
} // namespace

int WinHttpErrorFromCurl(CURLcode code, long verifyResult)
{
    switch (code) {
    case CURLE_COULDNT_CONNECT:
        return WinHttpCannotConnect;
    case CURLE_OPERATION_TIMEDOUT:
        return WinHttpTimeout;
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
        return WinHttpNameNotResolved;
    case CURLE_URL_MALFORMAT:
        return WinHttpInvalidUrl;
    case CURLE_UNSUPPORTED_PROTOCOL:
        // URLs reach libcurl only as http or https, so this is a reply in a protocol version it does not speak.
        return WinHttpInvalidServerResponse;
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
    case CURLE_GOT_NOTHING:
        return WinHttpConnectionError;
    case CURLE_WEIRD_SERVER_REPLY:
    case CURLE_BAD_CONTENT_ENCODING:
        return WinHttpInvalidServerResponse;
    case CURLE_SSL_CONNECT_ERROR:
        return WinHttpSecureChannelError;
    case CURLE_PEER_FAILED_VERIFICATION:
        return CertificateError(verifyResult);
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
    case CURLE_SSL_CRL_BADFILE:
        return WinHttpSecureFailure;
    case CURLE_TOO_MANY_REDIRECTS:
        return WinHttpRedirectFailed;
    default:
        return WinHttpInternalError;
    }
}
