// One table of explanations for every code a login can end with, so that all messages say the same.
#include "ServiceErrorText.h"

#include "Item.h"

namespace {

struct TCodeText {
    int Code;
    const char16_t *Text;
};

// Client error numbers (as the exchange negates them).
constexpr TCodeText ClientErrors[] = {
    {12002, u"连接服务器超时"},
    {12004, u"程序内部错误"},
    {12005, u"服务器地址无效"},
    {12006, u"服务器地址的协议不受支持"},
    {12007, u"无法解析服务器的域名"},
    {12017, u"操作已取消"},
    {12029, u"无法连接服务器"},
    {12030, u"与服务器的连接中断"},
    {12037, u"服务器证书已过期或尚未生效"},
    {12038, u"服务器证书与服务器地址不符"},
    {12045, u"服务器证书的颁发机构不受信任"},
    {12152, u"服务器的回复无效"},
    {12156, u"服务器的跳转无法跟随"},
    {12157, u"无法建立安全连接"},
    {12169, u"服务器证书无效"},
    {12175, u"安全连接失败"},
};

// HTTP statuses the service or a proxy in front of it may answer.
constexpr TCodeText HttpStatuses[] = {
    {400, u"服务器拒绝了请求"},   {401, u"服务器要求身份验证"},
    {403, u"服务器拒绝访问"},     {404, u"服务器上没有这个地址"},
    {408, u"服务器等待请求超时"}, {429, u"请求过于频繁"},
    {500, u"服务器内部错误"},     {502, u"网关错误"},
    {503, u"服务暂时不可用"},     {504, u"网关超时"},
};

// The service's own codes of a refused login.
constexpr TCodeText ServiceCodes[] = {
    {1, u"账号不存在"},
    {2, u"密码错误"},
    {3, u"登录请求的格式不对"},
};

template <size_t N> QString Lookup(const TCodeText (&table)[N], int code)
{
    for (const TCodeText &row : table) {
        if (row.Code == code)
            return QString::fromUtf16(row.Text);
    }
    return QString();
}

QString WithCode(const QString &explanation, const QString &code)
{
    return explanation + QStringLiteral("（") + code + QStringLiteral("）");
}

QString ExplainHttpStatus(int status)
{
    QString text = Lookup(HttpStatuses, status);
    if (text.isEmpty()) {
        if (status >= 500)
            text = QStringLiteral("服务器出错");
        else if (status >= 400)
            text = QStringLiteral("服务器拒绝了请求");
        else if (status >= 300)
            text = QStringLiteral("服务器要求转到其他地址");
        else
            text = QStringLiteral("服务器的回复不是预期的");
    }
    return WithCode(text, QStringLiteral("HTTP %1").arg(status));
}

} // namespace

QString ExplainExchangeResult(int result)
{
    if (result > 0)
        return ExplainHttpStatus(result);
    const int number = -result;
    QString text = Lookup(ClientErrors, number);
    if (text.isEmpty())
        text = QStringLiteral("网络错误");
    return WithCode(text, QStringLiteral("#%1").arg(number));
}

QString ExplainLoginError(const TpcSession &session)
{
    switch (session.ErrorOrigin) {
    case TpcErrorOrigin::Exchange:
        return ExplainExchangeResult(session.ErrorCode);
    case TpcErrorOrigin::MalformedReply:
        return WithCode(QStringLiteral("服务器的回复无法识别"), QStringLiteral("代码 %1").arg(session.ErrorCode));
    case TpcErrorOrigin::ServiceCode: {
        const QString code = QStringLiteral("代码 %1").arg(session.ErrorCode);
        const QString known = Lookup(ServiceCodes, session.ErrorCode);
        if (!known.isEmpty())
            return WithCode(known, code);
        // A code we do not know: the service's own words are all there is.
        if (session.ErrorText.isEmpty())
            return WithCode(QStringLiteral("服务器拒绝登录"), code);
        return WithCode(QStringLiteral("服务器拒绝登录：") + session.ErrorText, code);
    }
    case TpcErrorOrigin::None:
        break;
    }
    return session.ErrorText.isEmpty() ? QStringLiteral("未知错误") : session.ErrorText;
}
