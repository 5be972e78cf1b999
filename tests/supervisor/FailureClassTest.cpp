#include "supervisor/FailureClass.h"

#include <gtest/gtest.h>

namespace {

struct FailureCase {
    const char *name;
    TpcErrorOrigin origin;
    qint32 errorCode;
    TFailureKind kind;
};

class LoginFailures : public ::testing::TestWithParam<FailureCase> {};

TEST_P(LoginFailures, AreTransientOrPermanent)
{
    const FailureCase &c = GetParam();
    EXPECT_EQ(ClassifyLoginFailure(c.origin, c.errorCode), c.kind);
}

INSTANTIATE_TEST_SUITE_P(
    Codes, LoginFailures,
    ::testing::Values(FailureCase{"CannotConnect", TpcErrorOrigin::Exchange, -12029, TFailureKind::Transient},
                      FailureCase{"TimeOut", TpcErrorOrigin::Exchange, -12002, TFailureKind::Transient},
                      FailureCase{"NameNotResolved", TpcErrorOrigin::Exchange, -12007, TFailureKind::Transient},
                      FailureCase{"ConnectionReset", TpcErrorOrigin::Exchange, -12030, TFailureKind::Transient},
                      FailureCase{"CertificateOutsideItsDates", TpcErrorOrigin::Exchange, -12037,
                                  TFailureKind::Transient},
                      FailureCase{"TlsHandshakeBroken", TpcErrorOrigin::Exchange, -12157, TFailureKind::Transient},
                      FailureCase{"SystemErrorNumber", TpcErrorOrigin::Exchange, -104, TFailureKind::Transient},
                      FailureCase{"Http503", TpcErrorOrigin::Exchange, 503, TFailureKind::Transient},
                      FailureCase{"Http502", TpcErrorOrigin::Exchange, 502, TFailureKind::Transient},
                      FailureCase{"Http429", TpcErrorOrigin::Exchange, 429, TFailureKind::Transient},
                      FailureCase{"UntrustedIssuer", TpcErrorOrigin::Exchange, -12045, TFailureKind::Permanent},
                      FailureCase{"HostNameMismatch", TpcErrorOrigin::Exchange, -12038, TFailureKind::Permanent},
                      FailureCase{"InvalidCertificate", TpcErrorOrigin::Exchange, -12169, TFailureKind::Permanent},
                      FailureCase{"InvalidUrl", TpcErrorOrigin::Exchange, -12005, TFailureKind::Permanent},
                      FailureCase{"Http404", TpcErrorOrigin::Exchange, 404, TFailureKind::Permanent},
                      FailureCase{"WrongPassword", TpcErrorOrigin::ServiceCode, 2, TFailureKind::Permanent},
                      FailureCase{"UnknownAccount", TpcErrorOrigin::ServiceCode, 1, TFailureKind::Permanent},
                      FailureCase{"ServiceCode503", TpcErrorOrigin::ServiceCode, 503,
                                  TFailureKind::Permanent}, // the service's own code, not HTTP
                      FailureCase{"MalformedReply", TpcErrorOrigin::MalformedReply, -1, TFailureKind::Permanent},
                      FailureCase{"NoRequestMade", TpcErrorOrigin::None, 0, TFailureKind::Permanent}),
    [](const auto &info) { return std::string(info.param.name); });

} // namespace
