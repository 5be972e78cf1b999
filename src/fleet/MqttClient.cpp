#include "MqttClient.h"

#include <QRandomGenerator>

#include <mosquitto.h>
#include <pthread.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <mutex>
#include <vector>

namespace {

// The system's trust store; libmosquitto loads it beside the optional CA file.
const char SystemCaPath[] = "/etc/ssl/certs";
// How long Stop lets the final message and the disconnect of an accepted connection go out: to a broker that reads
// them, a few milliseconds; one that does not gets the connection closed, which has it publish the will.
constexpr auto StopFlushTime = std::chrono::milliseconds(300);

void InitLibraryOnce()
{
    static std::once_flag once;
    std::call_once(once, [] { mosquitto_lib_init(); });
}

QString ErrorText(int rc)
{
    if (rc == MOSQ_ERR_ERRNO)
        return QString::fromLocal8Bit(std::strerror(errno));
    return QString::fromUtf8(mosquitto_strerror(rc));
}

} // namespace

TMqttClient::TMqttClient(TMqttOptions options, QObject *parent) : QObject(parent), m_options(std::move(options)) {}

TMqttClient::~TMqttClient()
{
    Stop();
    if (m_mosq)
        mosquitto_destroy(m_mosq);
}

bool TMqttClient::Start()
{
    InitLibraryOnce();
    const QByteArray clientId = m_options.ClientId.toUtf8();
    m_mosq = mosquitto_new(clientId.isEmpty() ? nullptr : clientId.constData(), true, this);
    if (!m_mosq) {
        SetProblem(
            QStringLiteral("cannot create an MQTT client: %1").arg(QString::fromLocal8Bit(std::strerror(errno))));
        return false;
    }
    mosquitto_int_option(m_mosq, MOSQ_OPT_PROTOCOL_VERSION, MQTT_PROTOCOL_V311);
    mosquitto_threaded_set(m_mosq, true); // publishes from other threads wake the loop
    // Small packets (a subscription, a reply) go out at once instead of waiting for the last one's ACK.
    mosquitto_int_option(m_mosq, MOSQ_OPT_TCP_NODELAY, 1);
    mosquitto_connect_callback_set(m_mosq, &TMqttClient::ConnectCallback);
    mosquitto_disconnect_callback_set(m_mosq, &TMqttClient::DisconnectCallback);
    mosquitto_message_callback_set(m_mosq, &TMqttClient::MessageCallback);
    mosquitto_subscribe_callback_set(m_mosq, &TMqttClient::SubscribeCallback);
    mosquitto_log_callback_set(m_mosq, [](mosquitto *, void *self, int level, const char *text) {
        // TLS failures come only through the log; keep the reason for people.
        if (level == MOSQ_LOG_ERR)
            static_cast<TMqttClient *>(self)->SetProblem(QString::fromUtf8(text));
    });
    int rc = MOSQ_ERR_SUCCESS;
    if (!m_options.User.isEmpty())
        rc = mosquitto_username_pw_set(m_mosq, m_options.User.toUtf8().constData(),
                                       m_options.Password.toUtf8().constData());
    if (rc == MOSQ_ERR_SUCCESS && m_options.Will) {
        const QByteArray topic = m_options.Will->Topic.toUtf8();
        rc = mosquitto_will_set(m_mosq, topic.constData(), int(m_options.Will->Payload.size()),
                                m_options.Will->Payload.constData(), 1, m_options.Will->Retain);
    }
    if (rc == MOSQ_ERR_SUCCESS && m_options.Broker.Tls) {
        mosquitto_int_option(m_mosq, MOSQ_OPT_TLS_USE_OS_CERTS, 1);
        const QByteArray caFile = m_options.CaFile.toLocal8Bit();
        rc = mosquitto_tls_set(m_mosq, caFile.isEmpty() ? nullptr : caFile.constData(), SystemCaPath, nullptr, nullptr,
                               nullptr);
        if (rc != MOSQ_ERR_SUCCESS) {
            SetProblem(QStringLiteral("cannot use the CA file %1").arg(m_options.CaFile));
            return false;
        }
    }
    if (rc != MOSQ_ERR_SUCCESS) {
        SetProblem(ErrorText(rc));
        return false;
    }
    m_stop = false;
    m_thread = std::thread([this] { Run(); });
    return true;
}

void TMqttClient::Run()
{
    pthread_setname_np(pthread_self(), NetworkThreadName);
    const QByteArray host = m_options.Broker.Host.toUtf8();
    int wait = m_options.RetryMinSeconds;
    bool first = true;
    while (!m_stop) {
        int rc =
            first ? mosquitto_connect_async(m_mosq, host.constData(), m_options.Broker.Port, m_options.KeepAliveSeconds)
                  : mosquitto_reconnect_async(m_mosq);
        first = false;
        bool accepted = false;
        while (rc == MOSQ_ERR_SUCCESS && !m_stop) {
            // Publishes and Stop wake the loop at once, and the library shortens the wait to its next keep-alive
            // ping; otherwise only a repeating message needs a wake-up.
            rc = mosquitto_loop(m_mosq, MsUntilRepeat(), 1);
            accepted = accepted || m_connected;
            if (rc == MOSQ_ERR_SUCCESS)
                RepeatIfDue();
        }
        if (m_stop)
            break;
        if (accepted)
            wait = m_options.RetryMinSeconds;
        else
            emit Disconnected(Problem().isEmpty() ? ErrorText(rc) : Problem());
        if (Problem().isEmpty())
            SetProblem(ErrorText(rc));
        const double jitter = 0.8 + 0.4 * QRandomGenerator::global()->generateDouble();
        if (!WaitBeforeRetry(std::max(1, int(wait * jitter))))
            break;
        wait = std::min(wait * 2, m_options.RetryMaxSeconds);
    }
    // The final message and the disconnect queued by Stop still go out on an accepted connection. A connection still
    // being made (a broker that drops the SYN or never answers the CONNECT) has nothing to say and is dropped.
    const auto deadline = std::chrono::steady_clock::now() + StopFlushTime;
    while (m_connected && mosquitto_socket(m_mosq) >= 0 && std::chrono::steady_clock::now() < deadline) {
        if (mosquitto_loop(m_mosq, 50, 1) != MOSQ_ERR_SUCCESS)
            break;
    }
}

bool TMqttClient::WaitBeforeRetry(int seconds)
{
    std::unique_lock lock(m_lock);
    return !m_wake.wait_for(lock, std::chrono::seconds(seconds), [this] { return m_stop.load(); });
}

void TMqttClient::Stop(const std::optional<TMqttMessage> &final)
{
    if (!m_thread.joinable())
        return;
    if (final && m_connected)
        Publish(final->Topic, final->Payload, final->Retain);
    {
        std::lock_guard lock(m_lock);
        m_stop = true;
    }
    m_wake.notify_all();
    mosquitto_disconnect(m_mosq);
    m_thread.join();
    m_connected = false;
}

bool TMqttClient::Publish(const QString &topic, const QByteArray &payload, bool retain, int qos)
{
    if (!m_connected)
        return false;
    const QByteArray name = topic.toUtf8();
    return mosquitto_publish(m_mosq, nullptr, name.constData(), int(payload.size()), payload.constData(), qos,
                             retain) == MOSQ_ERR_SUCCESS;
}

bool TMqttClient::PublishRepeating(const QString &topic, const QByteArray &payload, std::chrono::milliseconds every)
{
    {
        const std::lock_guard lock(m_lock);
        m_repeating = TRepeating{topic.toUtf8(), payload, every, std::chrono::steady_clock::now() + every};
    }
    // The network thread's wait was measured against the previous message; publishing wakes it to measure again.
    return Publish(topic, payload, true);
}

int TMqttClient::MsUntilRepeat() const
{
    const int longest = m_options.KeepAliveSeconds * 1000;
    const std::lock_guard lock(m_lock);
    if (!m_repeating)
        return longest;
    using namespace std::chrono;
    const auto left = duration_cast<milliseconds>(m_repeating->Due - steady_clock::now()).count();
    return int(std::clamp<long long>(left + 1, 0, longest)); // +1: a wait rounded down would wake just before
}

void TMqttClient::RepeatIfDue()
{
    std::unique_lock lock(m_lock);
    const auto now = std::chrono::steady_clock::now();
    if (!m_repeating || now < m_repeating->Due)
        return;
    m_repeating->Due = now + m_repeating->Every;
    const TRepeating message = *m_repeating;
    lock.unlock();
    if (m_connected)
        mosquitto_publish(m_mosq, nullptr, message.Topic.constData(), int(message.Payload.size()),
                          message.Payload.constData(), 1, true);
}

int TMqttClient::SubscribeOnce(const QStringList &topics)
{
    if (!m_connected || topics.isEmpty())
        return -1;
    std::vector<QByteArray> names;
    std::vector<char *> pointers;
    for (const QString &topic : topics)
        names.push_back(topic.toUtf8());
    for (QByteArray &name : names)
        pointers.push_back(name.data());
    int mid = -1;
    if (mosquitto_subscribe_multiple(m_mosq, &mid, int(pointers.size()), pointers.data(), 0, 0, nullptr) !=
        MOSQ_ERR_SUCCESS)
        return -1;
    return mid;
}

QString TMqttClient::Problem() const
{
    std::lock_guard lock(m_lock);
    return m_problem;
}

void TMqttClient::SetProblem(const QString &text)
{
    std::lock_guard lock(m_lock);
    m_problem = text;
}

void TMqttClient::OnConnect(int rc)
{
    if (rc != 0) {
        SetProblem(QStringLiteral("the broker refused the connection: %1")
                       .arg(QString::fromUtf8(mosquitto_connack_string(rc))));
        return;
    }
    SetProblem(QString());
    m_connected = true;
    for (const QString &topic : m_options.Subscriptions)
        mosquitto_subscribe(m_mosq, nullptr, topic.toUtf8().constData(), 1);
    if (m_options.Birth)
        Publish(m_options.Birth->Topic, m_options.Birth->Payload, m_options.Birth->Retain);
    emit Connected();
}

void TMqttClient::OnDisconnect(int rc)
{
    const bool wasConnected = m_connected.exchange(false);
    // Before the broker accepted the connection, the library's own reason ("Connection refused") tells more.
    if (rc != 0 && Problem().isEmpty())
        SetProblem(wasConnected ? QStringLiteral("the connection to the broker was lost") : ErrorText(rc));
    if (wasConnected)
        emit Disconnected(Problem().isEmpty() ? QStringLiteral("disconnected") : Problem());
}

void TMqttClient::OnMessage(const mosquitto_message &message)
{
    bool first = false;
    {
        std::lock_guard lock(m_inboxLock);
        first = m_inbox.empty();
        m_inbox.push_back({QString::fromUtf8(message.topic),
                           QByteArray(static_cast<const char *>(message.payload), message.payloadlen), message.retain});
    }
    // One delivery is pending while the inbox holds anything; it was posted before any later signal of this thread.
    if (first)
        QMetaObject::invokeMethod(this, &TMqttClient::DeliverMessages, Qt::QueuedConnection);
}

void TMqttClient::DeliverMessages()
{
    std::vector<TMqttMessage> arrived;
    {
        std::lock_guard lock(m_inboxLock);
        arrived.swap(m_inbox);
    }
    for (const TMqttMessage &message : arrived)
        emit MessageReceived(message.Topic, message.Payload, message.Retain);
}

void TMqttClient::ConnectCallback(mosquitto *, void *self, int rc)
{
    static_cast<TMqttClient *>(self)->OnConnect(rc);
}

void TMqttClient::DisconnectCallback(mosquitto *, void *self, int rc)
{
    static_cast<TMqttClient *>(self)->OnDisconnect(rc);
}

void TMqttClient::MessageCallback(mosquitto *, void *self, const mosquitto_message *message)
{
    static_cast<TMqttClient *>(self)->OnMessage(*message);
}

void TMqttClient::SubscribeCallback(mosquitto *, void *self, int mid, int, const int *)
{
    emit static_cast<TMqttClient *>(self)->SubscribeAcknowledged(mid);
}
