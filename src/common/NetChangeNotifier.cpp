#include "NetChangeNotifier.h"

#include "DebugPrint.h"

#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <pthread.h>

#include <cerrno>
#include <utility>

namespace {

enum class Wait { Change, Stop, Failed };

// Blocks until the kernel reports a change of the address table, the stop descriptor is written, or timeoutMs
// passed (-1: no time-out; a time-out answers Change, as the delay after a change ends in it).
Wait WaitFor(int socket, int stop, int timeoutMs)
{
    pollfd fds[2] = {{socket, POLLIN, 0}, {stop, POLLIN, 0}};
    for (;;) {
        const int n = poll(fds, 2, timeoutMs);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return Wait::Failed;
        if (fds[1].revents)
            return Wait::Stop;
        if (n == 0 || fds[0].revents & POLLIN)
            return Wait::Change;
        return Wait::Failed; // POLLERR or POLLHUP on the socket
    }
}

// True when a notice of the kernel (not of another process) arrived, or notices were lost, which is a change too.
bool ReadNotice(int socket)
{
    char buffer[16384];
    for (;;) {
        sockaddr_nl sender{};
        socklen_t senderLength = sizeof sender;
        const ssize_t n =
            recvfrom(socket, buffer, sizeof buffer, MSG_DONTWAIT, reinterpret_cast<sockaddr *>(&sender), &senderLength);
        if (n >= 0)
            return sender.nl_pid == 0;
        if (errno != EINTR)
            return errno == ENOBUFS;
    }
}

// Reads and discards whatever is queued, so that a burst of changes gives one notice.
void Drain(int socket)
{
    char buffer[16384];
    while (recv(socket, buffer, sizeof buffer, MSG_DONTWAIT) >= 0 || errno == EINTR || errno == ENOBUFS) {
    }
}

} // namespace

TNetChangeNotifier::TNetChangeNotifier(int delayMs, QObject *parent) : QObject(parent), m_delayMs(delayMs) {}

TNetChangeNotifier::~TNetChangeNotifier()
{
    if (m_thread.joinable()) {
        const eventfd_t one = 1;
        eventfd_write(m_stop, one);
        m_thread.join();
    }
    if (m_socket >= 0)
        close(m_socket);
    if (m_stop >= 0)
        close(m_stop);
}

bool TNetChangeNotifier::Start()
{
    if (std::exchange(m_started, true))
        return m_thread.joinable();
    m_socket = socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE);
    m_stop = eventfd(0, EFD_CLOEXEC);
    sockaddr_nl local{};
    local.nl_family = AF_NETLINK;
    local.nl_groups = RTMGRP_IPV4_IFADDR;
    if (m_socket < 0 || m_stop < 0 || bind(m_socket, reinterpret_cast<const sockaddr *>(&local), sizeof local) != 0) {
        LogWarning(LogGeneral(),
                   QStringLiteral("NetChangeLoop: cannot listen for address changes: %1").arg(qt_error_string(errno)));
        return false;
    }
    m_thread = std::thread([this] { Loop(); });
    return true;
}

void TNetChangeNotifier::Loop()
{
    pthread_setname_np(pthread_self(), "NetChangeLoop");
    for (;;) {
        const Wait change = WaitFor(m_socket, m_stop, -1);
        if (change == Wait::Stop)
            return;
        if (change == Wait::Failed)
            break;
        if (!ReadNotice(m_socket))
            continue; // another process spoke, or the notice was gone
        // Changes within the delay are part of this one.
        if (WaitFor(-1, m_stop, m_delayMs) == Wait::Stop)
            return;
        Drain(m_socket);
        QMetaObject::invokeMethod(this, &TNetChangeNotifier::AddressesChanged, Qt::QueuedConnection);
    }
    LogWarning(LogGeneral(),
               QStringLiteral("NetChangeLoop: address change socket failed: %1").arg(qt_error_string(errno)));
}
