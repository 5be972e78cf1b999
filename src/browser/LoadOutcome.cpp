#include "LoadOutcome.h"

#include <QWebEngineLoadingInfo>

namespace {

// True for a failed load that only gave way to another navigation (a new load, a navigation the window stopped).
bool IsSupersededLoad(const QWebEngineLoadingInfo &info)
{
    constexpr int Aborted = -3;          // net::ERR_ABORTED
    constexpr int BlockedByClient = -20; // net::ERR_BLOCKED_BY_CLIENT
    return info.errorDomain() == QWebEngineLoadingInfo::InternalErrorDomain &&
           (info.errorCode() == Aborted || info.errorCode() == BlockedByClient);
}

} // namespace

TLoadOutcome ReadLoadOutcome(const QWebEngineLoadingInfo &info)
{
    const bool serverError =
        info.errorDomain() == QWebEngineLoadingInfo::HttpStatusCodeDomain && info.errorCode() >= 500;
    if (info.status() == QWebEngineLoadingInfo::LoadSucceededStatus && !serverError)
        return {TLoadOutcome::Loaded, {}};
    if (serverError)
        return {TLoadOutcome::Failed, QStringLiteral("HTTP %1").arg(info.errorCode())};
    if (info.status() == QWebEngineLoadingInfo::LoadFailedStatus && !IsSupersededLoad(info))
        return {TLoadOutcome::Failed,
                info.errorString().isEmpty() ? QString::number(info.errorCode()) : info.errorString()};
    return {};
}
