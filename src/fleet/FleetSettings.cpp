/*
 * Builds the fleet link's settings from the configuration flags, stopping at the first value that
 * cannot work. Texts are trimmed, defaults filled in, and the names that become topic levels
 * checked before anything is returned, so the link can join topics without checking again.
 */
#include "FleetSettings.h"

#include "FleetProtocol.h"
#include "PrivateFile.h"
#include "items/ConfigFlags.h"

#include <QSysInfo>

namespace {

// A password file holds one line; anything beyond this is no password file.
constexpr qint64 MaxPasswordFileBytes = 4096;

} // namespace

// Takes the text before the first line feed: "pw\r\n" gives "pw". Other blanks stay, as they may
// belong to the password, and an empty file gives an empty password, not a failure.
std::optional<QString> ReadPasswordFile(const QString &path, QString *error)
{
    const std::optional<QByteArray> bytes =
        ReadPrivateFile(path, QStringLiteral("the password file"), MaxPasswordFileBytes, error);
    if (!bytes)
        return std::nullopt;
    QByteArray line = bytes->left(bytes->indexOf('\n') < 0 ? bytes->size() : bytes->indexOf('\n'));
    if (line.endsWith('\r'))
        line.chop(1);
    return QString::fromUtf8(line);
}

std::optional<TFleetSettings> ReadFleetSettings(const TpcConfigFlags &config, QString *error)
{
    // Nothing returned with an empty error means that no broker is configured; with a text, that a
    // setting is wrong. Clearing it first keeps an older text from blurring the two.
    error->clear();
    const auto fail = [error](const QString &why) {
        *error = why;
        return std::nullopt;
    };
    const QString url = config.Text(QStringLiteral("MqttUrl")).trimmed();
    if (url.isEmpty())
        return std::nullopt;
    const std::optional<TBrokerAddress> broker = ParseBrokerUrl(url, error);
    if (!broker)
        return std::nullopt;
    TFleetSettings settings;
    settings.Mqtt.Broker = *broker;
    settings.Mqtt.User = config.Text(QStringLiteral("MqttUser")).trimmed();
    const QString passFile = config.Text(QStringLiteral("MqttPassFile")).trimmed();
    if (!passFile.isEmpty()) {
        const std::optional<QString> password = ReadPasswordFile(passFile, error);
        if (!password)
            return std::nullopt;
        settings.Mqtt.Password = *password;
    }
    settings.Mqtt.CaFile = config.Text(QStringLiteral("MqttCaFile")).trimmed();
    if (!settings.Mqtt.CaFile.isEmpty() && !broker->Tls)
        return fail(QStringLiteral("MqttCaFile needs an mqtts:// address"));
    settings.PanelId = config.Text(QStringLiteral("PanelId")).trimmed();
    // The host name passes through the same check below as a configured identifier.
    if (settings.PanelId.isEmpty())
        settings.PanelId = QSysInfo::machineHostName();
    // Only the path is taken here. The link reads the file, and one it cannot use makes it refuse
    // commands, not fail to start.
    settings.CommandKeyFile = config.Text(QStringLiteral("FleetCommandKey")).trimmed();
    settings.TopicRoot = config.Text(QStringLiteral("MqttTopicRoot")).trimmed();
    if (settings.TopicRoot.isEmpty())
        settings.TopicRoot = DefaultTopicRoot;
    if (QString why = CheckPanelId(settings.PanelId); !why.isEmpty())
        return fail(why);
    if (QString why = CheckTopicRoot(settings.TopicRoot); !why.isEmpty())
        return fail(why);
    settings.Groups = ParseGroupList(config.Text(QStringLiteral("PanelGroups")));
    // One bad name fails the settings as a whole.
    for (const QString &group : settings.Groups) {
        if (QString why = CheckGroupName(group); !why.isEmpty())
            return fail(QStringLiteral("PanelGroups: ") + why);
    }
    // Only 1 switches it on.
    settings.RemoteConfig = config.Int(QStringLiteral("FleetRemoteConfig"), 0) == 1;
    // MQTT brokers drop the older connection when a client identifier connects again, so panels
    // sharing a broker need different identifiers.
    settings.Mqtt.ClientId = QStringLiteral("quvdesk-") + settings.PanelId;
    return settings;
}
