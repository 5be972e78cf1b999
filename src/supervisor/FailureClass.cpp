#include "FailureClass.h"

#include "service/CurlErrorMap.h"

namespace {

// The client reports it for a scheme other than http and https; the error map has no name for it.
constexpr int WinHttpUnrecognizedScheme = 12006;

bool IsRetryableHttpStatus(int status)
{
    return (status >= 500 && status <= 599) || status == 408 || status == 429;
}

} // namespace

TFailureKind ClassifyResultCode(int resultCode)
{
    if (resultCode > 0)
        return IsRetryableHttpStatus(resultCode) ? TFailureKind::Transient : TFailureKind::Permanent;
    switch (-resultCode) {
    // A certificate that no clock can fix, or an address that can never work.
    case WinHttpSecureCertCnInvalid:
    case WinHttpSecureInvalidCa:
    case WinHttpSecureInvalidCert:
    case WinHttpSecureFailure:
    case WinHttpInvalidUrl:
    case WinHttpUnrecognizedScheme:
        return TFailureKind::Permanent;
    default:
        // Cannot connect, time-out, name not resolved, connection reset, a certificate outside its dates (the
        // panel's clock may be wrong until it has synchronised), and the like.
        return TFailureKind::Transient;
    }
}

TFailureKind ClassifyLoginFailure(TpcErrorOrigin origin, qint32 errorCode)
{
    // The service's own codes share the number range with HTTP statuses: only the exchange's are its results.
    return origin == TpcErrorOrigin::Exchange ? ClassifyResultCode(errorCode) : TFailureKind::Permanent;
}
