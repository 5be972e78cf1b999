#pragma once

#include <QString>

struct TpcSession;

// Where an item's error code came from: the same number means something else in each.
enum class TpcErrorOrigin {
    None,           // no exchange failed (or no request was made)
    Exchange,       // the exchange's result code: an HTTP status, or a negated client error number
    MalformedReply, // the reply was not in the login's form (code -1)
    ServiceCode,    // the service refused the login with its own code
};

// A short Chinese explanation of an exchange's result code, followed by the code in brackets, e.g.
// "无法连接服务器（#12029）" or "服务暂时不可用（HTTP 503）".
QString ExplainExchangeResult(int result);

// The text that tells an operator why a login or group request failed: the explanation of the session's error code
// by its origin, with the code kept for support staff. A session without an origin gives its error text unchanged.
QString ExplainLoginError(const TpcSession &session);
