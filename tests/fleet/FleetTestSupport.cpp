/*
 * Gives the fleet tests an MQTT client that stores what it receives, a fixed panel status, and a
 * TCP listener that leaves its clients without an answer. The watcher's signal handler is the one
 * place that adds to m_seen; On filters that store and Next polls it until enough messages of a
 * topic are there.
 */
#include "FleetTestSupport.h"

#include "fleet/BrokerAddress.h"

#include <QTimeZone>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

TopicWatcher::TopicWatcher(const QString &url, const QStringList &filters, const QString &caFile, const QString &user,
                           const QString &password)
    : m_client([&] {
          // The options are built in the initializer because m_client takes them at construction.
          // A URL that does not parse gives a default address here, not an error.
          TMqttOptions options;
          options.Broker = ParseBrokerUrl(url, nullptr).value_or(TBrokerAddress{});
          options.Subscriptions = filters;
          options.CaFile = caFile;
          options.User = user;
          options.Password = password;
          return options;
      }())
{
    // Connected before Start, so that no message can arrive without a handler.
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
    // `after` counts the messages to skip: with 1, this waits for a second message and returns
    // element 1. An empty result means a timeout or an empty payload.
    if (!WaitFor([&] { return On(topic).size() > after; }, ms))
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
    // A fixed UTC time, so that tests can compare the printed 2026-12-14T08:00:00Z.
    status.Since = QDateTime(QDate(2026, 12, 14), QTime(8, 0), QTimeZone::utc());
    status.Loads = 1;
    return status;
}

SilentListener::SilentListener(bool dropSyn)
{
    m_listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    // The port is still 0, so the kernel picks a free one and getsockname reads it back. On
    // failure m_port stays 0 and Listening() is false.
    if (bind(m_listener, reinterpret_cast<sockaddr *>(&address), size) != 0 || listen(m_listener, 0) != 0 ||
        getsockname(m_listener, reinterpret_cast<sockaddr *>(&address), &size) != 0)
        return;
    m_port = ntohs(address.sin_port);
    // A backlog of 0 queues one connection; the kernel drops the SYNs of the ones after it.
    for (int i = 0; dropSyn && i < 2; ++i) {
        // Non-blocking, or the connect whose SYN is dropped would hold up the constructor.
        const int filler = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        ::connect(filler, reinterpret_cast<sockaddr *>(&address), size);
        m_fillers.push_back(filler);
    }
}

SilentListener::~SilentListener()
{
    for (int fd : m_fillers)
        close(fd);
    close(m_listener);
}
