/*
 * Checks an address step by step: syntax, scheme, host, surplus parts, port. The first failed
 * check ends the parse with its reason.
 */
#include "BrokerAddress.h"

#include <QUrl>

std::optional<TBrokerAddress> ParseBrokerUrl(const QString &url, QString *error)
{
    // The caller may pass a null error when the reason does not matter.
    const auto fail = [error](const QString &why) {
        if (error)
            *error = why;
        return std::nullopt;
    };
    const QUrl parsed(url, QUrl::StrictMode);
    // This message leaves the address out, since the user info has not been removed yet.
    if (!parsed.isValid())
        return fail(QStringLiteral("not a valid broker address"));
    // A password in the address must not reach a message.
    const QString shown = parsed.toDisplayString(QUrl::RemoveUserInfo);
    TBrokerAddress address;
    if (parsed.scheme() == QLatin1String("mqtt"))
        address.Tls = false;
    else if (parsed.scheme() == QLatin1String("mqtts"))
        address.Tls = true;
    else
        return fail(QStringLiteral("the address must begin with mqtt:// or mqtts://: %1").arg(shown));
    if (parsed.host().isEmpty())
        return fail(QStringLiteral("the address names no host: %1").arg(shown));
    if (!parsed.userInfo().isEmpty() || (!parsed.path().isEmpty() && parsed.path() != QLatin1String("/")) ||
        parsed.hasQuery() || parsed.hasFragment())
        return fail(QStringLiteral("the address may hold only a host and a port: %1").arg(shown));
    address.Host = parsed.host();
    address.Port = parsed.port(address.Tls ? 8883 : 1883);
    if (address.Port <= 0)
        return fail(QStringLiteral("the address names no valid port: %1").arg(shown));
    return address;
}
