/*
 * Keeps the request counts and last page sessions in two maps behind one mutex, and reports them
 * with the port counters as JSON. The port counters are atomics that the listeners raise without
 * taking that mutex, so a report or reset is consistent for the maps but not across the connection
 * and handshake counts.
 */
#include "ServiceStats.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace {

QJsonObject PortJson(const PortCounters &counters)
{
    // The casts to qint64 pick one QJsonValue constructor; a plain long would be ambiguous.
    return QJsonObject{{QLatin1String("port"), counters.port},
                       {QLatin1String("connections"), qint64(counters.connections.load())},
                       {QLatin1String("handshakes"), qint64(counters.handshakes.load())}};
}

} // namespace

void ServiceStats::CountRequest(const std::string &path)
{
    std::lock_guard lock(mutex);
    ++requestsByPath[path];
}

void ServiceStats::RememberPageSession(const std::string &pageType, const std::string &sid)
{
    std::lock_guard lock(mutex);
    lastPageSession[pageType] = sid;
}

void ServiceStats::Reset()
{
    std::lock_guard lock(mutex);
    // Only the counts are cleared; the port stays, as the listener is still bound to it.
    for (PortCounters *counters : {&http, &https}) {
        counters->connections = 0;
        counters->handshakes = 0;
    }
    requestsByPath.clear();
    lastPageSession.clear();
}

QByteArray ServiceStats::ToJson() const
{
    std::lock_guard lock(mutex);
    QJsonObject requests;
    for (const auto &[path, count] : requestsByPath)
        requests.insert(QString::fromStdString(path), qint64(count));
    QJsonObject sessions;
    for (const auto &[pageType, sid] : lastPageSession)
        sessions.insert(QString::fromStdString(pageType), QString::fromStdString(sid));
    const QJsonObject root{{QLatin1String("http"), PortJson(http)},
                           {QLatin1String("https"), PortJson(https)},
                           {QLatin1String("requests"), requests},
                           {QLatin1String("lastPageSid"), sessions}};
    return QJsonDocument(root).toJson(QJsonDocument::Indented);
}
