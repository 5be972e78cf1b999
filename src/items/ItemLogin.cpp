// The login exchanges of the three item types and the page address built from their result.
#include "Item.h"
#include "LoginReply.h"
#include "ServiceServers.h"
#include "common/TextLines.h"
#include "service/HttpCache.h"

#include <QJsonDocument>

namespace {

const QString NameUnknownText = QStringLiteral("账号不存在");

// A custom server replaces the service's host completely; nothing of the two is merged.
QString ServerOr(const QString &custom, const QString &fallback)
{
    return custom.isEmpty() ? fallback : custom;
}

// Posts a login and judges the reply; on success lines holds the reply.
TpcLoginReply PostLogin(TQuvHttpCache &http, const QString &url, const QStringList &request, QStringList &lines,
                        const QString &nameUnknownText)
{
    // The exchange's result code and its text go to JudgeLoginReply together with the lines, so
    // the three logins need to test nothing but Ok.
    const int result = http.Post(url, request, lines);
    return JudgeLoginReply(result, TQuvHttpCache::StatusText(result), lines, nameUnknownText);
}

// Only the error fields are carried over. SessionID stays empty, which is what TpcMgr::RunItem
// tests, so the next run logs in again.
TpcSession FailedSession(const TpcLoginReply &reply)
{
    TpcSession session;
    session.ErrorCode = reply.ErrorCode;
    session.ErrorText = reply.ErrorText;
    session.ErrorOrigin = reply.ErrorOrigin;
    return session;
}

} // namespace

// Each login calls this before its exchange, so that neither the former session nor its error can
// be read while the new exchange is under way.
void TpcItem::ResetSession()
{
    SetSession(TpcSession());
}

// The answer only says whether the login worked; its result is left in the session, as an id and
// page server or as the error that RunItem shows. A type without a case sends nothing: type 7
// gives a session whose text names 7.
bool TpcItem::Login(TQuvHttpCache &http, const TServiceHosts &hosts)
{
    switch (Type) {
    case ItemTypeDevice:
        return LoginDevice(http, hosts);
    case ItemTypeGroup:
        return LoginGroup(http, hosts);
    case ItemTypeLumiface:
        return LoginLumiface(http, hosts);
    default: {
        // No login exists for it; the reason must still reach the box.
        TpcSession refused;
        refused.ErrorText = QStringLiteral("项目类型未知（类型 %1），请在管理器中编辑此项目").arg(Type);
        SetSession(refused);
        return false;
    }
    }
}

bool TpcItem::LoginDevice(TQuvHttpCache &http, const TServiceHosts &hosts)
{
    ResetSession();
    const QString server = ServerOr(CustQuvServer, hosts.DeviceServer());
    QStringList lines;
    // Here each field is an entry of its own, while LoginGroup joins them into one. The empty last
    // argument means that this login brings no text for an unknown name.
    const TpcLoginReply reply = PostLogin(http, server + QStringLiteral("/exlog"),
                                          {QStringLiteral("QUV=") + RegName, QStringLiteral("PASS=") + RegPass,
                                           QStringLiteral("EXINFO=1"), QStringLiteral("ISPC=1")},
                                          lines, QString());
    if (!reply.Ok) {
        SetSession(FailedSession(reply));
        return false;
    }
    TpcSession session;
    session.SessionID = ReplyValue(lines, QStringLiteral("SID"));
    session.PageServer = QStringLiteral("http://") + ReplyValue(lines, QStringLiteral("ADDR"));
    SetSession(session);
    return true;
}

// One server takes the login, serves the pages and answers the group requests. The login counts as
// done once the session is set, so a failed fetch of the group info does not change the answer.
bool TpcItem::LoginGroup(TQuvHttpCache &http, const TServiceHosts &hosts)
{
    ResetSession();
    const QString server = ServerOr(CustGroupServer, hosts.GroupServer());
    QStringList lines;
    const TpcLoginReply reply = PostLogin(
        http, server + QStringLiteral("/loguser"),
        {QStringLiteral("S=") + RegName + QStringLiteral("&P=") + RegPass + QStringLiteral("&EXINFO=1&ISPC=1")}, lines,
        NameUnknownText);
    if (!reply.Ok) {
        SetSession(FailedSession(reply));
        return false;
    }
    TpcSession session;
    session.SessionID = ReplyValue(lines, QStringLiteral("SID"));
    session.PageServer = server;
    SetSession(session);
    // This must follow SetSession, because GroupRequest takes the session id from the stored
    // session.
    FetchGroupInfo(http, hosts);
    return true;
}

// The service has separate hosts for login and pages, but one custom server stands in for both.
bool TpcItem::LoginLumiface(TQuvHttpCache &http, const TServiceHosts &hosts)
{
    ResetSession();
    const QString server = ServerOr(CustGUIServer, hosts.LumifaceLoginServer());
    QStringList lines;
    const TpcLoginReply reply =
        PostLogin(http, server + QStringLiteral("/login"),
                  {QStringLiteral("N=") + RegName, QStringLiteral("P=") + RegPass}, lines, NameUnknownText);
    if (!reply.Ok) {
        SetSession(FailedSession(reply));
        return false;
    }
    TpcSession session;
    // The id is taken by its place, the second line of the reply; the other logins look it up
    // under the name SID.
    session.SessionID = lines[1];
    session.PageServer = ServerOr(CustGUIServer, hosts.LumifacePageServer());
    SetSession(session);
    return true;
}

// Needs a session from LoginGroup. Nothing comes back both for a failed exchange and for a reply
// that is no JSON object, but only the failed exchange leaves an error in the session.
std::optional<QJsonObject> TpcItem::GroupRequest(TQuvHttpCache &http, const TServiceHosts &hosts,
                                                 const QString &operation)
{
    // The error is written into a copy of the whole session, so that storing it again keeps the
    // session id and page server.
    TpcSession session = Session();
    const QString url = ServerOr(CustGroupServer, hosts.GroupServer()) + QStringLiteral("/group?SID=") +
                        session.SessionID + QStringLiteral("&OP=") + operation;
    QStringList lines;
    const int result = http.Get(url, lines);
    if (result != 200) {
        session.ErrorCode = result;
        session.ErrorText = TQuvHttpCache::StatusText(result);
        session.ErrorOrigin = TpcErrorOrigin::Exchange;
        SetSession(session);
        return std::nullopt;
    }
    // The JSON text may be spread over several reply lines, so they are joined before parsing. An
    // array or broken JSON ends in the empty answer below.
    const QJsonDocument document = QJsonDocument::fromJson(JoinTextLines(lines).toUtf8());
    if (!document.isObject())
        return std::nullopt;
    return document.object();
}

// The result is assigned even when the request failed, so info from an earlier login does not
// linger.
void TpcItem::FetchGroupInfo(TQuvHttpCache &http, const TServiceHosts &hosts)
{
    GroupInfo = GroupRequest(http, hosts, QStringLiteral("GetInfo"));
}

QString TpcItem::PageURL() const
{
    const TpcSession session = Session();
    switch (Type) {
    case ItemTypeLumiface:
        return session.PageServer + QStringLiteral("/Gui?SID=") + session.SessionID;
    case ItemTypeDevice:
        return session.PageServer + QStringLiteral("/ni?SID=") + session.SessionID;
    case ItemTypeGroup:
        return session.PageServer + QStringLiteral("/sg?SID=") + session.SessionID;
    default:
        return QString();
    }
}

// The list may hold duplicates: a logged-in Lumiface item with the custom server g yields g three
// times, as login server, page server and session's page server.
QStringList TpcItem::Servers(const TServiceHosts &hosts) const
{
    QStringList servers;
    switch (Type) {
    case ItemTypeLumiface:
        servers << ServerOr(CustGUIServer, hosts.LumifaceLoginServer())
                << ServerOr(CustGUIServer, hosts.LumifacePageServer());
        break;
    case ItemTypeDevice:
        servers << ServerOr(CustQuvServer, hosts.DeviceServer());
        break;
    case ItemTypeGroup:
        servers << ServerOr(CustGroupServer, hosts.GroupServer());
        break;
    default:
        break;
    }
    // For a device item this adds the server named by the login reply, which cannot be known
    // before a login.
    if (const QString page = Session().PageServer; !page.isEmpty())
        servers << page;
    return servers;
}
