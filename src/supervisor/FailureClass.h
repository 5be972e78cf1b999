#pragma once

#include "items/ServiceErrorText.h"

#include <QString>

// Whether waiting and trying again can cure a failed login or page load.
enum class TFailureKind {
    Transient, // the connection or the exchange failed, or the server answered 5xx: try again later
    Permanent, // the service refused, or the server cannot be trusted: trying again changes nothing
};

// Classifies a failed login by what its code is a code of: failed exchanges as ClassifyResultCode does, replies of
// the service (its own codes, a malformed reply) and logins that made no request as permanent.
TFailureKind ClassifyLoginFailure(TpcErrorOrigin origin, qint32 errorCode);

// Classifies the result code of an exchange (HTTP status above 0, negated client error at or below 0).
TFailureKind ClassifyResultCode(int resultCode);
