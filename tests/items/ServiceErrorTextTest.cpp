/*
 * Checks the sentence an operator reads for a failed login or exchange. ExplainLoginError works
 * from a session's code, text and origin, and the origin decides how the code is read;
 * ExplainExchangeResult needs the number alone. The sessions are filled in by hand, so no request
 * is made.
 */
#include "items/ServiceErrorText.h"
#include "items/Item.h"

#include <gtest/gtest.h>

namespace {

struct ExplainCase {
    const char *name;
    TpcErrorOrigin origin;
    // With origin Exchange the sign matters: a negative code is a client error, shown as #12029
    // for -12029, and a positive one is an HTTP status.
    qint32 code;
    // Appears in the sentence for service codes without a wording of their own, such as 404 with
    // "gone", and for origin None. Exchange failures are explained from the code, so some cases
    // leave it empty.
    const char16_t *text;
    const char16_t *explained;
};

class ServiceErrorTextTest : public ::testing::TestWithParam<ExplainCase> {};

TEST_P(ServiceErrorTextTest, ExplainsCodeByOrigin)
{
    const ExplainCase &c = GetParam();
    TpcSession session;
    session.ErrorCode = c.code;
    session.ErrorText = QString::fromUtf16(c.text);
    session.ErrorOrigin = c.origin;
    EXPECT_EQ(ExplainLoginError(session), QString::fromUtf16(c.explained));
}

// The same number means another thing by where it came from: 404 as a status, as a service code, as nothing.
INSTANTIATE_TEST_SUITE_P(
    Codes, ServiceErrorTextTest,
    ::testing::Values(
        ExplainCase{"CannotConnect", TpcErrorOrigin::Exchange, -12029, u"#12029:WINHTTP_CANNOT_CONNECT ",
                    u"无法连接服务器（#12029）"},
        ExplainCase{"NameNotResolved", TpcErrorOrigin::Exchange, -12007, u"#12007:WINHTTP_NAME_NOT_RESOLVED ",
                    u"无法解析服务器的域名（#12007）"},
        ExplainCase{"TimedOut", TpcErrorOrigin::Exchange, -12002, u"", u"连接服务器超时（#12002）"},
        ExplainCase{"UntrustedCertificate", TpcErrorOrigin::Exchange, -12045, u"",
                    u"服务器证书的颁发机构不受信任（#12045）"},
        ExplainCase{"UnknownClientError", TpcErrorOrigin::Exchange, -12999, u"#SOCKET#12999", u"网络错误（#12999）"},
        ExplainCase{"StatusKnown", TpcErrorOrigin::Exchange, 404, u"HTTP_404_NotFound",
                    u"服务器上没有这个地址（HTTP 404）"},
        ExplainCase{"StatusUnknownServerSide", TpcErrorOrigin::Exchange, 507, u"HTTP_507", u"服务器出错（HTTP 507）"},
        ExplainCase{"StatusRedirect", TpcErrorOrigin::Exchange, 302, u"HTTP_302",
                    u"服务器要求转到其他地址（HTTP 302）"},
        ExplainCase{"Malformed", TpcErrorOrigin::MalformedReply, -1, u"\"<html>\"", u"服务器的回复无法识别（代码 -1）"},
        ExplainCase{"ServiceUnknownAccount", TpcErrorOrigin::ServiceCode, 1, u"账号不存在", u"账号不存在（代码 1）"},
        ExplainCase{"ServiceCodeLikeStatus", TpcErrorOrigin::ServiceCode, 404, u"gone",
                    u"服务器拒绝登录：gone（代码 404）"},
        ExplainCase{"ServiceUnknownCodeNoText", TpcErrorOrigin::ServiceCode, 9, u"", u"服务器拒绝登录（代码 9）"},
        ExplainCase{"NoOriginKeepsText", TpcErrorOrigin::None, 0, u"项目类型未知", u"项目类型未知"},
        ExplainCase{"NoOriginWithoutTextIsNeverEmpty", TpcErrorOrigin::None, 0, u"", u"未知错误"}),
    [](const auto &info) { return std::string(info.param.name); });

// Without a session there is no origin to go by; the sign alone separates client errors from
// statuses.
TEST(ServiceErrorText, ExchangeResultAloneIsExplained)
{
    EXPECT_EQ(ExplainExchangeResult(-12029), QStringLiteral("无法连接服务器（#12029）"));
    EXPECT_EQ(ExplainExchangeResult(503), QStringLiteral("服务暂时不可用（HTTP 503）"));
}

TEST(ServiceErrorText, CopyOfItemKeepsOrigin)
{
    TpcItem item;
    item.SetSession({QString(), QString(), QStringLiteral("x"), -12029, TpcErrorOrigin::Exchange});
    // A copy that lost the origin would keep -12029 without saying what kind of number it is, so
    // the sentence is compared and not just the code.
    const TpcItem copy(item);
    EXPECT_EQ(ExplainLoginError(copy.Session()), QStringLiteral("无法连接服务器（#12029）"));
}

} // namespace
