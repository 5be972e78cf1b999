/*
 * Listens on a loopback port and answers connections one after another with the same fixed bytes.
 * The constructor binds, learns the port and starts a worker thread in Serve, which passes each
 * accepted socket to Answer1 and then closes it. The worker and the test's thread share the
 * Stopping flag and, under RequestMutex, the last request. The destructor sets the flag and joins
 * the worker before it closes the listening socket.
 */
#include "CannedReplyServer.h"

#include <QList>

#include <algorithm>
#include <chrono>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

CannedReplyServer::CannedReplyServer(QByteArray reply, Behaviour behaviour) : Reply(std::move(reply)), Mode(behaviour)
{
    ListenFd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    // The address still has port 0 here, so bind lets the kernel choose one, and getsockname then
    // writes the chosen port back.
    if (ListenFd < 0 || ::bind(ListenFd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0 ||
        ::listen(ListenFd, 16) != 0 || ::getsockname(ListenFd, reinterpret_cast<sockaddr *>(&address), &length) != 0)
        return;
    ListenPort = ntohs(address.sin_port);
    if (behaviour != NeverAnswer)
        Worker = std::thread([this] { Serve(); });
}

CannedReplyServer::~CannedReplyServer()
{
    Stopping = true;
    if (Worker.joinable())
        Worker.join();
    if (ListenFd >= 0)
        ::close(ListenFd);
}

QByteArray CannedReplyServer::LastRequest() const
{
    std::lock_guard guard(RequestMutex);
    return Request;
}

void CannedReplyServer::Serve()
{
    while (!Stopping) {
        pollfd waiting{ListenFd, POLLIN, 0};
        // The 50 ms time-out bounds how long an idle worker takes to notice Stopping.
        if (::poll(&waiting, 1, 50) <= 0)
            continue;
        const int client = ::accept4(ListenFd, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0)
            continue;
        Answer1(client);
        ::close(client);
    }
}

void CannedReplyServer::Answer1(int client)
{
    QByteArray received;
    qsizetype wanted = -1;
    char buffer[4096];
    while (wanted < 0 || received.size() < wanted) {
        pollfd readable{client, POLLIN, 0};
        if (::poll(&readable, 1, 5000) <= 0)
            break;
        const ssize_t n = ::recv(client, buffer, sizeof buffer, 0);
        if (n <= 0)
            break;
        received.append(buffer, n);
        const qsizetype headEnd = received.indexOf("\r\n\r\n");
        if (wanted < 0 && headEnd >= 0) {
            qsizetype bodyLength = 0;
            // Splitting at '\n' leaves a '\r' on each line, which trimmed() drops:
            // "Content-Length: 8\r" gives 8.
            for (const QByteArray &line : received.left(headEnd).split('\n')) {
                if (line.toLower().startsWith("content-length:"))
                    bodyLength = line.mid(15).trimmed().toLongLong();
            }
            wanted = headEnd + 4 + bodyLength;
        }
    }
    {
        // Stored before the first reply byte goes out, so a client that has its answer finds its
        // request in LastRequest.
        std::lock_guard guard(RequestMutex);
        Request = received;
    }
    const size_t step = Mode == Trickle ? 1 : size_t(Reply.size());
    for (qsizetype sent = 0; sent < Reply.size() && !Stopping;) {
        if (Mode == Trickle && sent > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(250));
        // If the client has gone, MSG_NOSIGNAL makes send fail instead of raising SIGPIPE, which
        // would end the test process.
        const ssize_t n =
            ::send(client, Reply.constData() + sent, std::min(step, size_t(Reply.size() - sent)), MSG_NOSIGNAL);
        if (n <= 0)
            break;
        sent += n;
    }
    ::shutdown(client, SHUT_WR);
}
