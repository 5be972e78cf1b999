/*
 * Runs a private nginx for a test and reads back its access log. The constructor finds the
 * program, creates certificates in a temporary folder, writes a configuration with five ports,
 * starts the process and polls until the ports accept connections. These steps build on one
 * another, and the first that fails leaves its reason in Failure and ends the construction.
 * AccessLog parses the line format that WriteConfig defines, so the two must be changed together.
 */
#include "NginxServer.h"

#include "FreePort.h"

#include <QFile>
#include <QStandardPaths>
#include <QTextStream>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <thread>

namespace {
// This block goes into each server section, with HTTP_PORT and HTTPS_PORT standing for numbers
// that WriteConfig fills in. The redirects that name a full address need them; those with a bare
// path stay on the server that was asked.
const char *const Locations = R"(
    default_type text/plain;
    location = /hello     { return 200 "hello"; }
    location = /login     { return 200 "OK\nSID=x"; }
    location = /missing   { return 404 "not here"; }
    location = /setcookie { add_header Set-Cookie "QUVT=abc; Path=/"; return 200 "set"; }
    location = /cookie    { return 200 "$http_cookie"; }
    location = /redirect  { return 302 /hello; }
    location = /see-other { return 303 /hello; }
    location = /loop      { return 302 /loop; }
    location = /to-http   { return 302 http://127.0.0.1:HTTP_PORT/hello; }
    location = /to-https  { return 301 https://127.0.0.1:HTTPS_PORT/hello; }
    location = /temporary { return 307 /login; }
    location = /same-308  { return 308 http://127.0.0.1:HTTP_PORT/login; }
    location = /away-307  { return 307 http://localhost:HTTP_PORT/login; }
    location = /away-308  { return 308 https://127.0.0.1:HTTPS_PORT/login; }
)";

// Probes with a real connect, which succeeds only once a socket is listening on the port, and
// sends nothing over it.
bool Listening(int port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(uint16_t(port));
    const bool ok = ::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0;
    ::close(fd);
    return ok;
}
} // namespace

NginxServer::NginxServer()
{
    // Given a list of folders, Qt searches only those and not PATH.
    const QString nginx = QStandardPaths::findExecutable(QStringLiteral("nginx"), {"/usr/sbin", "/usr/local/sbin"});
    if (nginx.isEmpty()) {
        Failure = QStringLiteral("nginx is not installed (Debian package nginx-light)");
        return;
    }
    if (!Folder.isValid()) {
        Failure = QStringLiteral("no temporary folder");
        return;
    }
    // Must come before WriteConfig, which asks Pki for the paths of the certificates and keys.
    Pki = std::make_unique<TestPki>(Folder.path());
    if (!Pki->Problem().isEmpty()) {
        Failure = Pki->Problem();
        return;
    }
    if (!WriteConfig())
        return;
    // What nginx writes to stderr appears in the test's own output.
    Process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // "daemon off;" keeps nginx in the foreground, so that Process stays tied to the running
    // server and the destructor can stop it. The -p and -e options keep its files inside the
    // temporary folder.
    Process.start(nginx, {"-p", Folder.path(), "-c", Folder.filePath("nginx.conf"), "-e", Folder.filePath("error.log"),
                          "-g", "daemon off;"});
    if (!Process.waitForStarted(10000)) {
        Failure = QStringLiteral("nginx did not start: ") + Process.errorString();
        return;
    }
    if (!WaitUntilListening()) {
        // The error log usually tells why, for instance that a port was already taken, so its text
        // becomes part of the reason.
        QFile log(Folder.filePath("error.log"));
        log.open(QIODevice::ReadOnly);
        Failure = QStringLiteral("nginx does not listen: ") + QString::fromLocal8Bit(log.readAll());
    }
}

NginxServer::~NginxServer()
{
    // terminate() asks nginx to shut down, and after 10 seconds without success kill() forces it.
    // The last wait collects the killed process; after a normal end it has nothing left to do.
    if (Process.state() != QProcess::NotRunning) {
        Process.terminate();
        if (!Process.waitForFinished(10000))
            Process.kill();
        Process.waitForFinished(5000);
    }
}

bool NginxServer::WriteConfig()
{
    // The ports are chosen before any text is written, because the locations of every server
    // contain the first two.
    HttpPortNumber = FreeLocalPort();
    HttpsPortNumber = FreeLocalPort();
    SelfSignedPort = FreeLocalPort();
    ExpiredPort = FreeLocalPort();
    WrongHostPort = FreeLocalPort();
    const QString dir = Folder.path();
    QString config;
    QTextStream out(&config);
    out << "worker_processes 1;\n"
        << "pid " << dir << "/nginx.pid;\n"
        << "error_log " << dir << "/error.log;\n";
    if (::geteuid() == 0)
        out << "user root;\n"; // the workers read the temporary folder, which only its owner may enter
    // The log format has seven fields separated by spaces, in the order ReadAccessLog takes them.
    // The temp paths lie in the test's folder, so nginx needs no rights elsewhere. The high
    // keep-alive limits stop nginx from closing connections that tests expect to be reused, and
    // the session cache lets a new connection resume an earlier TLS session.
    out << "events { worker_connections 512; }\n"
        << "http {\n"
        << "  log_format quv '$server_port $connection $connection_requests $ssl_session_reused "
           "$request_method $uri $status';\n"
        << "  access_log " << dir << "/access.log quv;\n"
        << "  client_body_temp_path " << dir << "/body;\n"
        << "  proxy_temp_path " << dir << "/proxy;\n"
        << "  fastcgi_temp_path " << dir << "/fastcgi;\n"
        << "  uwsgi_temp_path " << dir << "/uwsgi;\n"
        << "  scgi_temp_path " << dir << "/scgi;\n"
        << "  keepalive_requests 1000000;\n"
        << "  keepalive_timeout 600s;\n"
        << "  ssl_session_cache shared:QUV:1m;\n";
    // HTTP_PORT does not occur inside HTTPS_PORT, so the two replacements cannot disturb each
    // other.
    const QString locations = QString::fromLatin1(Locations)
                                  .replace("HTTPS_PORT", QString::number(HttpsPortNumber))
                                  .replace("HTTP_PORT", QString::number(HttpPortNumber));
    out << "  server { listen 127.0.0.1:" << HttpPortNumber << ";\n" << locations << "  }\n";
    // The TLS servers differ only in port and certificate, so a failed exchange with one of them
    // comes down to its certificate.
    const auto tlsServer = [&](int port, const QString &name) {
        out << "  server { listen 127.0.0.1:" << port << " ssl;\n"
            << "    ssl_certificate " << Pki->CertFile(name) << ";\n"
            << "    ssl_certificate_key " << Pki->KeyFile(name) << ";\n"
            << locations << "  }\n";
    };
    tlsServer(HttpsPortNumber, "good");
    tlsServer(SelfSignedPort, "selfsigned");
    tlsServer(ExpiredPort, "expired");
    tlsServer(WrongHostPort, "wronghost");
    out << "}\n";
    // The stream buffers its output, so config is complete only after this flush.
    out.flush();
    QFile file(Folder.filePath("nginx.conf"));
    // The file is flushed and closed when it goes out of scope on return, before the constructor
    // starts nginx.
    if (!file.open(QIODevice::WriteOnly) || file.write(config.toUtf8()) < 0) {
        Failure = QStringLiteral("cannot write nginx.conf");
        return false;
    }
    return true;
}

bool NginxServer::WaitUntilListening()
{
    // 200 rounds 50 ms apart give nginx about ten seconds to open all five ports.
    for (int attempt = 0; attempt < 200; ++attempt) {
        if (Process.state() == QProcess::NotRunning)
            return false;
        if (Listening(HttpPortNumber) && Listening(HttpsPortNumber) && Listening(SelfSignedPort) &&
            Listening(ExpiredPort) && Listening(WrongHostPort))
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}

QString NginxServer::HttpBase() const
{
    return QStringLiteral("http://127.0.0.1:%1").arg(HttpPortNumber);
}

QString NginxServer::HttpsBase() const
{
    return QStringLiteral("https://127.0.0.1:%1").arg(HttpsPortNumber);
}

QString NginxServer::SelfSignedBase() const
{
    return QStringLiteral("https://127.0.0.1:%1").arg(SelfSignedPort);
}

QString NginxServer::ExpiredBase() const
{
    return QStringLiteral("https://127.0.0.1:%1").arg(ExpiredPort);
}

QString NginxServer::WrongHostBase() const
{
    return QStringLiteral("https://127.0.0.1:%1").arg(WrongHostPort);
}

// Reads the log again up to 40 times, 50 ms apart, so it waits about 2 seconds at most. The result
// can hold fewer or more entries than asked for, and the caller has to check its size.
std::vector<NginxLogEntry> NginxServer::AccessLog(size_t lines) const
{
    std::vector<NginxLogEntry> entries = ReadAccessLog();
    for (int attempt = 0; entries.size() < lines && attempt < 40; ++attempt) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        entries = ReadAccessLog();
    }
    return entries;
}

std::vector<NginxLogEntry> NginxServer::ReadAccessLog() const
{
    std::vector<NginxLogEntry> entries;
    QFile log(Folder.filePath("access.log"));
    // A log that cannot be opened counts as empty.
    if (!log.open(QIODevice::ReadOnly))
        return entries;
    while (!log.atEnd()) {
        const QStringList fields = QString::fromUtf8(log.readLine()).trimmed().split(' ');
        // Skips lines without seven fields, such as one still being written. "8443 3 2 r GET
        // /hello 200" is the second request on connection 3 with a resumed TLS session. On the
        // plain http server nginx writes "-" for the TLS field, so the count stays at seven.
        if (fields.size() != 7)
            continue;
        entries.push_back(
            {fields[0].toInt(), fields[1], fields[2].toInt(), fields[3], fields[4], fields[5], fields[6].toInt()});
    }
    return entries;
}
