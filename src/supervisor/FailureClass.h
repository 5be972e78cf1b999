#pragma once

#include <QString>

// Whether waiting and trying again can cure a failed login or page load.
enum class TFailureKind {
    Transient, // the connection or the exchange failed, or the server answered 5xx: try again later
    Permanent, // the service refused, or the server cannot be trusted: trying again changes nothing
};

// Classifies a failed login by the item's ErrorCode and ErrorText: client errors (negative codes) are transient
// except an untrusted or mismatched certificate and a malformed address; HTTP 5xx, 408 and 429 are transient;
// replies of the service (its own codes, a malformed reply) and other HTTP statuses are permanent.
TFailureKind ClassifyLoginFailure(qint32 errorCode, const QString &errorText);

// Classifies the result code of an exchange (HTTP status above 0, negated client error at or below 0).
TFailureKind ClassifyResultCode(int resultCode);
