// fakecloud: a local stand-in for the cloud service, for tests and the demo. Listens on 127.0.0.1 only.

#include "Accounts.h"
#include "CloudService.h"
#include "RequestLog.h"
#include "ServerIdentity.h"
#include "ServiceStats.h"
#include "Sessions.h"

#include <httplib.h>
#include <openssl/ssl.h>

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QTemporaryDir>

#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <optional>
#include <thread>
#include <utility>

namespace {

// A task queue that counts the connections the listener hands it (one task per accepted connection) and runs them
// in cpp-httplib's thread pool. cpp-httplib 0.18 (Debian 13) made the pool final and lets enqueue answer whether it
// took the task, 0.11 (Debian 12) answers nothing: the queue wraps the pool and answers as the pool does.
class CountingTaskQueue : public httplib::TaskQueue {
  public:
    CountingTaskQueue(size_t threads, std::atomic<long> &accepted) : pool(threads), accepted(accepted) {}

    using EnqueueResult = decltype(std::declval<httplib::ThreadPool &>().enqueue(std::function<void()>()));
    EnqueueResult enqueue(std::function<void()> task) override
    {
        ++accepted;
        return pool.enqueue(std::move(task));
    }
    void shutdown() override { pool.shutdown(); }

  private:
    httplib::ThreadPool pool;
    std::atomic<long> &accepted;
};

void CountHandshake(const SSL *ssl, int where, int)
{
    if (where & SSL_CB_HANDSHAKE_DONE) {
        auto *counter = static_cast<std::atomic<long> *>(SSL_CTX_get_app_data(SSL_get_SSL_CTX(ssl)));
        ++*counter;
    }
}

// Settings that make keep-alive tests and a browser's parallel connections behave as with a real server.
void Tune(httplib::Server &server, PortCounters &counters, size_t threads)
{
    server.set_keep_alive_max_count(1000000);
    server.set_keep_alive_timeout(120);
    server.set_tcp_nodelay(true); // replies go out in several writes: without it each waits for a delayed ACK
    server.new_task_queue = [&counters, threads] { return new CountingTaskQueue(threads, counters.connections); };
}

// Binds to 127.0.0.1; port 0 picks a free one. Returns the port, or -1.
int Bind(httplib::Server &server, int port)
{
    if (port == 0)
        return server.bind_to_any_port("127.0.0.1");
    return server.bind_to_port("127.0.0.1", port) ? port : -1;
}

// Idle kept-alive connections hold their worker for the whole keep-alive time-out; shutting their sockets down
// lets the workers finish at once, so the program stops promptly.
void ShutDownClientConnections(std::initializer_list<int> ports)
{
    DIR *fds = opendir("/proc/self/fd");
    if (!fds)
        return;
    while (const dirent *entry = readdir(fds)) {
        const int fd = std::atoi(entry->d_name);
        struct stat info;
        sockaddr_in local{};
        sockaddr_in peer{};
        socklen_t localLength = sizeof local;
        socklen_t peerLength = sizeof peer;
        if (fd <= 2 || fd == dirfd(fds) || fstat(fd, &info) != 0 || !S_ISSOCK(info.st_mode) ||
            getsockname(fd, reinterpret_cast<sockaddr *>(&local), &localLength) != 0 || local.sin_family != AF_INET ||
            getpeername(fd, reinterpret_cast<sockaddr *>(&peer), &peerLength) != 0)
            continue;
        for (int port : ports)
            if (ntohs(local.sin_port) == port)
                shutdown(fd, SHUT_RDWR);
    }
    closedir(fds);
}

// Runs listen_after_bind on a thread and stops it on request.
class ListenThread {
  public:
    explicit ListenThread(httplib::Server &server)
        : server(server), thread([this] {
              this->server.listen_after_bind();
              finished = true;
          })
    {
    }

    // Asks the server to stop until its listen loop has ended (a stop before the loop starts is lost).
    void StopAndWait(int port)
    {
        while (!finished) {
            server.stop();
            ShutDownClientConnections({port});
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        thread.join();
    }

  private:
    httplib::Server &server;
    std::atomic<bool> finished{false};
    std::thread thread;
};

[[noreturn]] void Fail(const QString &message)
{
    std::fprintf(stderr, "fakecloud: %s\n", qPrintable(message));
    std::exit(1);
}

int PortOption(const QCommandLineParser &parser, const QString &name)
{
    bool ok = false;
    const int port = parser.value(name).toInt(&ok);
    if (!ok || port < 0 || port > 65535)
        Fail(QStringLiteral("--%1 needs a port number (0 picks a free port)").arg(name));
    return port;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("fakecloud"));
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Local stand-in for the cloud service (127.0.0.1 only)."));
    parser.addHelpOption();
    parser.addOptions({
        {QStringLiteral("http-port"), QStringLiteral("HTTP port; 0 picks a free one."), QStringLiteral("N"),
         QStringLiteral("0")},
        {QStringLiteral("https-port"), QStringLiteral("HTTPS port; 0 picks a free one."), QStringLiteral("N"),
         QStringLiteral("0")},
        {QStringLiteral("cert-dir"),
         QStringLiteral("Folder for the test CA and server certificate (default: a temporary folder)."),
         QStringLiteral("DIR")},
        {QStringLiteral("accounts"), QStringLiteral("JSON file of accounts."), QStringLiteral("FILE")},
        {QStringLiteral("session-lifetime"),
         QStringLiteral("Seconds a session lives; 0 means until expired by an "
                        "admin request."),
         QStringLiteral("SECONDS"), QStringLiteral("0")},
        {QStringLiteral("threads"), QStringLiteral("Worker threads per port."), QStringLiteral("N"),
         QStringLiteral("64")},
    });
    parser.process(app);

    // Signals are taken by sigwait below; block them before any thread starts so every thread inherits the mask.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGTERM);
    sigaddset(&stopSignals, SIGINT);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    QString error;
    const auto accounts = AccountBook::Load(parser.value(QStringLiteral("accounts")), &error);
    if (!accounts)
        Fail(error);
    bool ok = false;
    const int lifetime = parser.value(QStringLiteral("session-lifetime")).toInt(&ok);
    if (!ok || lifetime < 0)
        Fail(QStringLiteral("--session-lifetime needs a number of seconds"));
    const int threads = parser.value(QStringLiteral("threads")).toInt(&ok);
    if (!ok || threads < 1)
        Fail(QStringLiteral("--threads needs a positive number"));

    std::optional<QTemporaryDir> temporaryCertDir;
    if (!parser.isSet(QStringLiteral("cert-dir")))
        temporaryCertDir.emplace();
    const QString certDir = temporaryCertDir ? temporaryCertDir->path() : parser.value(QStringLiteral("cert-dir"));
    const auto identity = MakeTestPki(certDir, &error);
    if (!identity)
        Fail(error);

    ServiceStats stats;
    SessionTable sessions{std::chrono::seconds(lifetime)};
    httplib::Server http;
    httplib::SSLServer https(identity->cert.get(), identity->key.get());
    if (!https.is_valid())
        Fail(QStringLiteral("cannot set up TLS"));
    SSL_CTX_set_app_data(https.ssl_context(), &stats.https.handshakes);
    SSL_CTX_set_info_callback(https.ssl_context(), CountHandshake);

    // Before binding: socket options apply when the listening socket is made.
    Tune(http, stats.http, size_t(threads));
    Tune(https, stats.https, size_t(threads));
    stats.http.port = Bind(http, PortOption(parser, QStringLiteral("http-port")));
    stats.https.port = Bind(https, PortOption(parser, QStringLiteral("https-port")));
    if (stats.http.port < 0 || stats.https.port < 0)
        Fail(QStringLiteral("cannot listen on the requested ports"));

    CloudService service(*accounts, sessions, stats, stats.http.port);
    service.Install(http, "http");
    service.Install(https, "https");
    http.set_logger([](const httplib::Request &req, const httplib::Response &res) { LogRequest("http", req, res); });
    https.set_logger([](const httplib::Request &req, const httplib::Response &res) { LogRequest("https", req, res); });

    ListenThread httpThread(http);
    ListenThread httpsThread(https);
    std::printf("http=%d https=%d certdir=%s\n", stats.http.port, stats.https.port, qPrintable(certDir));
    std::fflush(stdout);

    int signal = 0;
    sigwait(&stopSignals, &signal);
    httpThread.StopAndWait(stats.http.port);
    httpsThread.StopAndWait(stats.https.port);
    std::fprintf(stderr, "fakecloud: stopped by signal %d\n", signal);
    return 0;
}
