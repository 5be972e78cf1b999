/*
 * Emulates a cloud service's logins, pages and admin switches over HTTP. A login handler splits
 * the body with LoginLines, checks the account with Authenticate and creates a session, whose id
 * the client then sends as SID to get group information, an item page or a frame. These handlers
 * look the session up on each request and keep nothing from the login. Failed logins answer with
 * an ERR body, group requests with an HTTP error status and pages with a redirect to /wexerror.
 * Servers passed to Install on the same object share its sessions, statistics and the two atomic
 * switches.
 */
#include "CloudService.h"

#include "PageTemplates.h"

#include <QStringDecoder>
#include <QStringList>
#include <QUrl>

#include <algorithm>
#include <cstdlib>
#include <initializer_list>

namespace {

const char *const textType = "text/plain; charset=utf-8";
const char *const htmlType = "text/html; charset=utf-8";

// Reply codes of failed logins.
constexpr int codeUnknownAccount = 1;
constexpr int codeWrongPassword = 2;
constexpr int codeBadRequest = 3;
constexpr int codeRefusing = 4;

// Every line gets its CR LF, the last one too, which is the same form LoginLines demands of
// requests.
std::string ReplyLines(std::initializer_list<QString> lines)
{
    QString text;
    for (const QString &line : lines)
        text += line + QStringLiteral("\r\n");
    return text.toStdString();
}

// Leaves the HTTP status alone, so a client has to read the body to notice the failure. A wrong
// password gives the three lines "ERR", "2" and the text.
void ReplyFailure(httplib::Response &res, int code, const QString &text)
{
    res.set_content(ReplyLines({QStringLiteral("ERR"), QString::number(code), text}), textType);
}

// The lines of a login request: text/plain, UTF-8, CR LF after every line. On a malformed body returns
// nothing and puts the failure reply into res.
std::optional<QStringList> LoginLines(const httplib::Request &req, qsizetype expectedCount, httplib::Response &res)
{
    QString problem;
    QStringDecoder utf8(QStringDecoder::Utf8);
    const QString body = utf8(QByteArray::fromStdString(req.body));
    // The final CR LF leaves an empty last piece, which is not a line.
    const QStringList lines = body.split(QStringLiteral("\r\n")).mid(0, body.count(QStringLiteral("\r\n")));
    // Only the beginning is compared, so "text/plain; charset=utf-8" passes as well. The first
    // problem found is the one reported, which is why the encoding is checked before anything that
    // depends on the decoded text.
    if (req.get_header_value("Content-Type").rfind("text/plain", 0) != 0)
        problem = QStringLiteral("content type is not text/plain");
    else if (utf8.hasError())
        problem = QStringLiteral("body is not UTF-8");
    else if (!body.endsWith(QStringLiteral("\r\n")))
        problem = QStringLiteral("last line does not end with CR LF");
    else if (lines.size() != expectedCount)
        problem = QStringLiteral("expected %1 lines, got %2").arg(expectedCount).arg(lines.size());
    if (problem.isEmpty())
        return lines;
    ReplyFailure(res, codeBadRequest, QStringLiteral("bad request: ") + problem);
    return std::nullopt;
}

// The value after prefix, when line starts with it.
std::optional<QString> ValueAfter(const QString &line, const QString &prefix)
{
    if (!line.startsWith(prefix))
        return std::nullopt;
    // An empty value still counts as present: "PASS=" yields an empty string, not nothing, and the
    // password check decides about it.
    return line.mid(prefix.size());
}

void Redirect(httplib::Response &res, const std::string &location)
{
    res.status = 302;
    res.set_header("Location", location);
    res.set_content("", textType);
}

// from names the page that turned the request down, for example "/wexerror?WexCode=8&from=Gui".
void RedirectToSessionError(httplib::Response &res, const std::string &from)
{
    Redirect(res, "/wexerror?WexCode=8&from=" + from);
}

QString HtmlEscaped(const QString &text)
{
    return text.toHtmlEscaped();
}

// An address of the same server under the other loopback name, which the browser counts as another origin.
std::string CrossOriginBase(const httplib::Request &req, const std::string &scheme)
{
    const std::string host = req.get_header_value("Host");
    const bool viaLocalhost = host.rfind("localhost", 0) == 0;
    return scheme + "://" + (viaLocalhost ? "127.0.0.1" : "localhost") + ":" + std::to_string(req.local_port);
}

// A file name that is safe inside a quoted header parameter, for clients that ignore filename*.
QString PlainFileName(const QString &name)
{
    // Control characters are replaced too, so the name cannot break the header line. Each UTF-16
    // unit outside printable ASCII becomes one underscore: "报告.txt" turns into "__.txt".
    QString plain;
    for (const QChar c : name)
        plain += (c.unicode() >= 0x20 && c.unicode() < 0x7F && c != u'"' && c != u'\\' && c != u'/') ? c : u'_';
    return plain;
}

} // namespace

// Keeps references to the accounts, sessions and statistics, so these must outlive the service.
CloudService::CloudService(const AccountBook &accounts, SessionTable &sessions, ServiceStats &stats, int httpPort)
    : accounts(accounts), sessions(sessions), stats(stats), httpPort(httpPort)
{
}

// The handlers capture this, so the service must stay alive as long as the server can call them.
// They take scheme by value because they run after Install has returned.
void CloudService::Install(httplib::Server &server, const std::string &scheme)
{
    using namespace httplib;
    // Runs before routing, so requests for paths without a handler count as well. Admin requests
    // are left out, so that reading the statistics does not change them. Unhandled passes the
    // request on to its normal handler.
    server.set_pre_routing_handler([this](const Request &req, Response &) {
        if (req.path.rfind("/admin/", 0) != 0)
            stats.CountRequest(req.path);
        return Server::HandlerResponse::Unhandled;
    });
    server.Post("/exlog", [this](const Request &req, Response &res) { LoginDevice(req, res); });
    server.Post("/loguser", [this](const Request &req, Response &res) { LoginGroup(req, res); });
    server.Post("/login", [this](const Request &req, Response &res) { LoginLumiface(req, res); });
    server.Get("/group", [this](const Request &req, Response &res) { GroupRequest(req, res); });
    server.Get("/Gui", [this, scheme](const Request &req, Response &res) {
        ServeItemPage(req, res, scheme, "Gui", AccountKind::Lumiface);
    });
    server.Get("/ni", [this, scheme](const Request &req, Response &res) {
        ServeItemPage(req, res, scheme, "ni", AccountKind::Device);
    });
    server.Get("/sg", [this, scheme](const Request &req, Response &res) {
        ServeItemPage(req, res, scheme, "sg", AccountKind::Group);
    });
    server.Get("/frame", [this](const Request &req, Response &res) { ServeFrame(req, res); });
    server.Get("/wexerror", [](const Request &req, Response &res) {
        // The code comes from the query and is put into HTML, and RenderPageFile inserts values as
        // they are, hence the escaping here.
        const QString code = HtmlEscaped(QString::fromStdString(req.get_param_value("WexCode")));
        res.set_content(RenderPageFile(QStringLiteral("wexerror.html"), {{QStringLiteral("CODE"), code}}).toStdString(),
                        htmlType);
    });
    server.Get("/download", [](const Request &req, Response &res) {
        QString name = QString::fromStdString(req.get_param_value("name"));
        if (name.isEmpty())
            name = QStringLiteral("download.txt");
        // filename* carries the real name as percent-encoded UTF-8: "报告.txt" gives
        // filename="__.txt" and filename*=UTF-8''%E6%8A%A5%E5%91%8A.txt. Both values go into one
        // arg call, because with chained calls a "%2" inside the first would be taken for a
        // placeholder.
        const QString disposition = QStringLiteral("attachment; filename=\"%1\"; filename*=UTF-8''%2")
                                        .arg(PlainFileName(name), QString::fromLatin1(QUrl::toPercentEncoding(name)));
        res.set_header("Content-Disposition", disposition.toStdString());
        res.set_content((QStringLiteral("fakecloud download %1\n").arg(name)).toStdString(),
                        "application/octet-stream");
    });
    server.Get("/admin/stats", [this](const Request &, Response &res) {
        res.set_content(stats.ToJson().toStdString(), "application/json");
    });
    // Admin changes answer GET as well as POST, so that a shell script needs no request body.
    for (const auto &[path, handler] : std::initializer_list<
             std::pair<const char *, Server::Handler>>{{"/admin/reset-stats",
                                                        [this](const Request &, Response &res) {
                                                            stats.Reset();
                                                            res.set_content("reset\n", textType);
                                                        }},
                                                       {"/admin/expire", [this](const Request &req,
                                                                                Response &res) { Expire(req, res); }},
                                                       {"/admin/expire-all", [this](const Request &req,
                                                                                    Response
                                                                                        &res) { ExpireAll(req, res); }},
                                                       {"/admin/refuse-logins",
                                                        [this](const Request &req, Response &res) {
                                                            // Any value but "1", and a missing one, lets logins
                                                            // through again.
                                                            refuseLogins = req.get_param_value("on") == "1";
                                                            res.set_content(refuseLogins ? "refusing\n" : "accepting\n",
                                                                            textType);
                                                        }},
                                                       {"/admin/hang-pages", [this](const Request &req, Response &res) {
                                                            // Replaces the remaining count instead of adding to
                                                            // it. A missing or non-numeric count reads as 0,
                                                            // which stops further pages from hanging, and a
                                                            // negative one is raised to 0.
                                                            hangingPages = std::max(
                                                                0, std::atoi(req.get_param_value("count").c_str()));
                                                            res.set_content(
                                                                "hanging " + std::to_string(hangingPages.load()) + "\n",
                                                                textType);
                                                        }}}) {
        server.Get(path, handler);
        server.Post(path, handler);
    }
}

const Account *CloudService::Authenticate(AccountKind kind, const QString &name, const QString &password,
                                          httplib::Response &res) const
{
    // Tested before the lookup, so while logins are refused even an unknown account gets code 4
    // and not code 1.
    if (refuseLogins) {
        ReplyFailure(res, codeRefusing, QStringLiteral("服务暂停"));
        return nullptr;
    }
    const Account *account = accounts.Find(kind, name);
    if (!account)
        ReplyFailure(res, codeUnknownAccount, QStringLiteral("1"));
    else if (account->password != password)
        ReplyFailure(res, codeWrongPassword, QStringLiteral("密码错误"));
    else
        return account;
    return nullptr;
}

// The four lines must come in this order, for example "QUV=1001", "PASS=abc", "EXINFO=1",
// "ISPC=1". Success answers "OK", the session id after "SID=" and the page's host and port after
// "ADDR=".
void CloudService::LoginDevice(const httplib::Request &req, httplib::Response &res)
{
    const auto lines = LoginLines(req, 4, res);
    if (!lines)
        return;
    const auto serial = ValueAfter(lines->at(0), QStringLiteral("QUV="));
    const auto password = ValueAfter(lines->at(1), QStringLiteral("PASS="));
    if (!serial || !password || lines->at(2) != QLatin1String("EXINFO=1") || lines->at(3) != QLatin1String("ISPC=1")) {
        ReplyFailure(res, codeBadRequest, QStringLiteral("bad request: expected QUV=, PASS=, EXINFO=1, ISPC=1"));
        return;
    }
    const Account *account = Authenticate(AccountKind::Device, *serial, *password, res);
    if (!account)
        return;
    // The session is created from kind and name, and page requests use these to find the account
    // again.
    const QString sid = QString::fromStdString(sessions.Create(AccountKind::Device, account->name));
    const QString address =
        account->pageAddress.isEmpty() ? QStringLiteral("127.0.0.1:%1").arg(httpPort) : account->pageAddress;
    res.set_content(ReplyLines({QStringLiteral("OK"), QStringLiteral("SID=") + sid, QStringLiteral("ADDR=") + address}),
                    textType);
}

void CloudService::LoginGroup(const httplib::Request &req, httplib::Response &res)
{
    const auto lines = LoginLines(req, 1, res);
    if (!lines)
        return;
    // Names and passwords arrive unescaped; the first "&P=" separates them, so a password may hold "&".
    static const QString suffix = QStringLiteral("&EXINFO=1&ISPC=1");
    // Example: in "S=g1&P=a&b&EXINFO=1&ISPC=1" the mark is at 4, the line has 26 characters and
    // the suffix 16. The name is the 2 characters from 2, "g1", and the password the 26 - 16 - 4 -
    // 3 = 3 characters from 7, "a&b".
    const QString &line = lines->at(0);
    const qsizetype passwordMark = line.indexOf(QStringLiteral("&P="));
    // The last test keeps the password length from going negative. When both sides are equal, the
    // password is empty, which is still a well-formed request.
    if (!line.startsWith(QStringLiteral("S=")) || !line.endsWith(suffix) || passwordMark < 0 ||
        passwordMark + 3 > line.size() - suffix.size()) {
        ReplyFailure(res, codeBadRequest, QStringLiteral("bad request: expected S=name&P=password&EXINFO=1&ISPC=1"));
        return;
    }
    const QString name = line.mid(2, passwordMark - 2);
    const QString password = line.mid(passwordMark + 3, line.size() - suffix.size() - passwordMark - 3);
    const Account *account = Authenticate(AccountKind::Group, name, password, res);
    if (!account)
        return;
    const QString sid = QString::fromStdString(sessions.Create(AccountKind::Group, account->name));
    res.set_content(ReplyLines({QStringLiteral("OK"), QStringLiteral("SID=") + sid}), textType);
}

void CloudService::LoginLumiface(const httplib::Request &req, httplib::Response &res)
{
    const auto lines = LoginLines(req, 2, res);
    if (!lines)
        return;
    const auto name = ValueAfter(lines->at(0), QStringLiteral("N="));
    const auto password = ValueAfter(lines->at(1), QStringLiteral("P="));
    if (!name || !password) {
        ReplyFailure(res, codeBadRequest, QStringLiteral("bad request: expected N=, P="));
        return;
    }
    const Account *account = Authenticate(AccountKind::Lumiface, *name, *password, res);
    if (!account)
        return;
    const QString sid = QString::fromStdString(sessions.Create(AccountKind::Lumiface, account->name));
    // Here the id stands alone on its line, without the "SID=" that the device and group logins
    // put before it.
    res.set_content(ReplyLines({QStringLiteral("OK"), sid}), textType);
}

void CloudService::GroupRequest(const httplib::Request &req, httplib::Response &res)
{
    // The session must come from a group login; the id of a device or project session is answered
    // with 403 like an unknown one. The session is checked before the operation, so a bad id with
    // a bad OP gives 403, not 400.
    const auto session = sessions.Find(req.get_param_value("SID"));
    const Account *account = session && session->kind == AccountKind::Group
                                 ? accounts.Find(AccountKind::Group, session->accountName)
                                 : nullptr;
    if (!account) {
        res.status = 403;
        res.set_content("session expired or unknown\n", textType);
    } else if (req.get_param_value("OP") != "GetInfo") {
        res.status = 400;
        res.set_content("unknown operation\n", textType);
    } else {
        res.set_content(account->groupInfo.toStdString(), "application/json; charset=utf-8");
    }
}

void CloudService::ServeItemPage(const httplib::Request &req, httplib::Response &res, const std::string &scheme,
                                 const std::string &pageType, AccountKind kind)
{
    const std::string sid = req.get_param_value("SID");
    // Recorded before the lookup, so ids that turn out to be expired or unknown are remembered
    // too.
    stats.RememberPageSession(pageType, sid);
    const auto session = sessions.Find(sid);
    // A valid id from another kind of login is treated like an expired one: a device session
    // cannot open /Gui.
    const Account *account = session && session->kind == kind ? accounts.Find(kind, session->accountName) : nullptr;
    if (!account) {
        RedirectToSessionError(res, pageType);
        return;
    }
    const QString sameFrame = QStringLiteral("/frame?SID=") + QString::fromStdString(sid);
    const bool crossOrigin = account->pageKind == QLatin1String("iframe-cross");
    // Name and title are free text from the accounts file and need escaping. The page kind does
    // not, since loading accepts only the names in PageKinds().
    QHash<QString, QString> values{
        {QStringLiteral("NAME"), HtmlEscaped(account->name)},
        {QStringLiteral("TITLE"), HtmlEscaped(account->title)},
        {QStringLiteral("KIND"), account->pageKind},
        {QStringLiteral("FRAME_SRC"),
         crossOrigin ? QString::fromStdString(CrossOriginBase(req, scheme)) + sameFrame : sameFrame},
        {QStringLiteral("FRAME_LABEL"), crossOrigin ? QStringLiteral("跨源框架") : QStringLiteral("同源框架")},
    };
    // Each template sees only the values inserted before it is rendered, so the sizes come first,
    // then the script, then jpic.html. Without a design these names stay unset, and their
    // placeholders render as nothing.
    if (const auto &design = account->design) {
        values.insert(QStringLiteral("JPIC_W"), QString::number(design->width));
        values.insert(QStringLiteral("JPIC_H"), QString::number(design->height));
        values.insert(QStringLiteral("JPIC_MODE"), QString::number(design->scaleMode));
        if (design->definesSetGuiLeft)
            values.insert(QStringLiteral("HMI_SCRIPT"), RenderPageFile(QStringLiteral("hmi-script.html"), values));
        values.insert(QStringLiteral("JPIC"), RenderPageFile(QStringLiteral("jpic.html"), values));
    }
    // The demo panel is a whole document of its design size, so that the window fits it exactly.
    if (account->pageKind == QLatin1String("hmi-demo")) {
        res.set_content(RenderPageFile(QStringLiteral("hmi-demo.html"), values).toStdString(), htmlType);
        return;
    }
    // Both iframe kinds share one template and differ in the address and label of the frame set
    // above. Other kinds have their own file, such as main.html for "main".
    const QString bodyFile = account->pageKind.startsWith(QLatin1String("iframe-"))
                                 ? QStringLiteral("iframe.html")
                                 : account->pageKind + QStringLiteral(".html");
    values.insert(QStringLiteral("BODY"), RenderPageFile(bodyFile, values));
    // Takes one from the counter without letting it drop below 0, even when several pages are
    // served at once; a failed exchange reloads hanging and tries again. hanging keeps the value
    // from before the decrement: with a count of 1, this page sees 1 and hangs, and the next sees
    // 0 and does not. Demo panels have returned above and use up no count.
    int hanging = hangingPages.load();
    while (hanging > 0 && !hangingPages.compare_exchange_weak(hanging, hanging - 1)) {
    }
    if (hanging > 0)
        values.insert(QStringLiteral("HANG"), RenderPageFile(QStringLiteral("hang.html"), values));
    res.set_content(RenderPageFile(QStringLiteral("layout.html"), values).toStdString(), htmlType);
}

void CloudService::ServeFrame(const httplib::Request &req, httplib::Response &res)
{
    // A session of any kind will do here, because pages of all three kinds can embed the frame.
    const auto session = sessions.Find(req.get_param_value("SID"));
    if (!session) {
        RedirectToSessionError(res, "frame");
        return;
    }
    res.set_content(
        RenderPageFile(QStringLiteral("frame.html"), {{QStringLiteral("NAME"), HtmlEscaped(session->accountName)}})
            .toStdString(),
        htmlType);
}

void CloudService::Expire(const httplib::Request &req, httplib::Response &res)
{
    // The parameter is lower-case "sid" here, unlike the "SID" of the page requests, and parameter
    // names are case-sensitive.
    if (sessions.Expire(req.get_param_value("sid"))) {
        res.set_content("expired\n", textType);
    } else {
        res.status = 404;
        res.set_content("unknown session\n", textType);
    }
}

void CloudService::ExpireAll(const httplib::Request &, httplib::Response &res)
{
    res.set_content("expired " + std::to_string(sessions.ExpireAll()) + "\n", textType);
}
