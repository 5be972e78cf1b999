#include "FleetTestSupport.h"

#include "fleet/BrokerAddress.h"

TopicWatcher::TopicWatcher(const QString &url, const QStringList &filters, const QString &caFile, const QString &user,
                           const QString &password)
    : m_client([&] {
          TMqttOptions options;
          options.Broker = ParseBrokerUrl(url, nullptr).value_or(TBrokerAddress{});
          options.Subscriptions = filters;
          options.CaFile = caFile;
          options.User = user;
          options.Password = password;
          return options;
      }())
{
    connect(&m_client, &TMqttClient::MessageReceived, this,
            [this](const QString &topic, const QByteArray &payload, bool retained) {
                m_seen.push_back({topic, payload, retained});
            });
    m_client.Start();
}

std::vector<SeenMessage> TopicWatcher::On(const QString &topic) const
{
    std::vector<SeenMessage> found;
    for (const SeenMessage &message : m_seen) {
        if (message.Topic == topic)
            found.push_back(message);
    }
    return found;
}

QByteArray TopicWatcher::Next(const QString &topic, size_t after, int ms)
{
    if (!WaitUntil([&] { return On(topic).size() > after; }, ms))
        return QByteArray();
    return On(topic)[after].Payload;
}

TPanelStatus ShownStatus()
{
    TPanelStatus status;
    status.State = QStringLiteral("shown");
    status.ItemName = QStringLiteral("二号车间");
    status.ItemType = QStringLiteral("Lumiface");
    status.Page = QStringLiteral("http://127.0.0.1:1/Gui");
    status.Since = QDateTime(QDate(2026, 12, 14), QTime(8, 0), Qt::UTC);
    status.Loads = 1;
    return status;
}
