#include "NetChangeNotifier.h"

#include "DebugPrint.h"
#include "WorkerThread.h"

#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <mutex>
#include <thread>

namespace {

struct NotifySettings {
    std::function<void()> NotifyCallback;
    int NotifyDelayMs = 0;
    std::function<void()> ReadyCallback;
};

std::mutex settingsMutex;
NotifySettings settings;

NotifySettings CurrentSettings()
{
    std::lock_guard lock(settingsMutex);
    return settings;
}

// Owns the rtnetlink socket for the life of the loop.
class AddressChangeSocket {
  public:
    AddressChangeSocket() : fd(socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE)) {}
    ~AddressChangeSocket()
    {
        if (fd >= 0)
            close(fd);
    }
    AddressChangeSocket(const AddressChangeSocket &) = delete;
    AddressChangeSocket &operator=(const AddressChangeSocket &) = delete;

    // Subscribes to IPv4 address additions and removals.
    bool Bind()
    {
        if (fd < 0)
            return false;
        sockaddr_nl local{};
        local.nl_family = AF_NETLINK;
        local.nl_groups = RTMGRP_IPV4_IFADDR;
        return bind(fd, reinterpret_cast<const sockaddr *>(&local), sizeof local) == 0;
    }

    // Blocks until the kernel reports a change; false when the socket failed.
    bool WaitForChange()
    {
        for (;;) {
            sockaddr_nl sender{};
            socklen_t senderLength = sizeof sender;
            const ssize_t n =
                recvfrom(fd, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr *>(&sender), &senderLength);
            if (n >= 0) {
                // Only the kernel speaks for the address table; anything else is ignored.
                if (sender.nl_pid == 0)
                    return true;
                continue;
            }
            if (errno == EINTR)
                continue;
            // An overflowed receive queue means changes were lost, which is a change too.
            if (errno == ENOBUFS)
                return true;
            return false;
        }
    }

    // Reads and discards whatever is queued, so that a burst of changes gives one notice.
    void Drain()
    {
        while (recv(fd, buffer, sizeof buffer, MSG_DONTWAIT) >= 0 || errno == EINTR || errno == ENOBUFS) {
        }
    }

  private:
    int fd;
    char buffer[16384];
};

} // namespace

void StartNetChangeNotify(std::function<void()> notify, int delayMs, std::function<void()> ready)
{
    {
        std::lock_guard lock(settingsMutex);
        settings = NotifySettings{std::move(notify), delayMs, std::move(ready)};
    }
    new TKxWorkerThread(false, NetChangeLoop);
}

void NetChangeLoop()
{
    AddressChangeSocket changes;
    if (!changes.Bind()) {
        LogWarning(LogGeneral(),
                   QStringLiteral("NetChangeLoop: cannot listen for address changes: %1").arg(qt_error_string(errno)));
        return;
    }
    if (const auto ready = CurrentSettings().ReadyCallback)
        ready();
    while (changes.WaitForChange()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(CurrentSettings().NotifyDelayMs));
        changes.Drain();
        if (const auto notify = CurrentSettings().NotifyCallback)
            notify();
    }
    LogWarning(LogGeneral(),
               QStringLiteral("NetChangeLoop: address change socket failed: %1").arg(qt_error_string(errno)));
}
