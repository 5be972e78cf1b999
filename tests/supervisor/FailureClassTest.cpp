#include "supervisor/FailureClass.h"

#include <gtest/gtest.h>

namespace {

struct FailureCase {
    const char *name;
    qint32 errorCode;
    const char *errorText;
    TFailureKind kind;
};

class LoginFailures : public ::testing::TestWithParam<FailureCase> {};

TEST_P(LoginFailures, AreTransientOrPermanent)
{
    const FailureCase &c = GetParam();
    EXPECT_EQ(ClassifyLoginFailure(c.errorCode, QString::fromUtf8(c.errorText)), c.kind);
}

INSTANTIATE_TEST_SUITE_P(
    Codes, LoginFailures,
    ::testing::Values(
        FailureCase{"CannotConnect", -12029, "#12029:WINHTTP_CANNOT_CONNECT ", TFailureKind::Transient},
        FailureCase{"TimeOut", -12002, "#12002:WINHTTP_TIMEOUT ", TFailureKind::Transient},
        FailureCase{"NameNotResolved", -12007, "#12007:WINHTTP_NAME_NOT_RESOLVED ", TFailureKind::Transient},
        FailureCase{"ConnectionReset", -12030, "#12030:WINHTTP_CONNECTION_ERROR ", TFailureKind::Transient},
        FailureCase{"CertificateOutsideItsDates", -12037, "#12037:", TFailureKind::Transient},
        FailureCase{"TlsHandshakeBroken", -12157, "#12157:", TFailureKind::Transient},
        FailureCase{"SystemErrorNumber", -104, "#104:Connection reset by peer", TFailureKind::Transient},
        FailureCase{"Http503", 503, "HTTP_503_ServiceUnavailable", TFailureKind::Transient},
        FailureCase{"Http502", 502, "HTTP_502", TFailureKind::Transient},
        FailureCase{"Http429", 429, "HTTP_429", TFailureKind::Transient},
        FailureCase{"UntrustedIssuer", -12045, "#12045:", TFailureKind::Permanent},
        FailureCase{"HostNameMismatch", -12038, "#12038:", TFailureKind::Permanent},
        FailureCase{"InvalidCertificate", -12169, "#12169:", TFailureKind::Permanent},
        FailureCase{"InvalidUrl", -12005, "#12005:", TFailureKind::Permanent},
        FailureCase{"Http404", 404, "HTTP_404_NotFound", TFailureKind::Permanent},
        FailureCase{"WrongPassword", 2, "密码错误", TFailureKind::Permanent},
        FailureCase{"UnknownAccount", 1, "账号不存在", TFailureKind::Permanent},
        FailureCase{"ServiceCode503", 503, "维护中", TFailureKind::Permanent}, // the service's own code, not HTTP
        FailureCase{"MalformedReply", -1, "", TFailureKind::Permanent},
        FailureCase{"NoRequestMade", 0, "", TFailureKind::Permanent}),
    [](const auto &info) { return std::string(info.param.name); });

} // namespace
