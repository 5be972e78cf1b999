#pragma once

#include <QTemporaryDir>

#include <cstdlib>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

// A datagram socket standing in for systemd's notify socket, named by NOTIFY_SOCKET while it lives.
class NotifySocket {
  public:
    NotifySocket()
    {
        const std::string path = dir.filePath(QStringLiteral("notify")).toStdString();
        fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        path.copy(address.sun_path, sizeof address.sun_path - 1);
        bound = bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0;
        setenv("NOTIFY_SOCKET", path.c_str(), 1);
    }
    ~NotifySocket()
    {
        unsetenv("NOTIFY_SOCKET");
        unsetenv("WATCHDOG_USEC");
        unsetenv("WATCHDOG_PID");
        close(fd);
    }
    // The next message, or empty when none is waiting.
    std::string Next()
    {
        char buffer[256];
        const ssize_t size = recv(fd, buffer, sizeof buffer, 0);
        return size > 0 ? std::string(buffer, size_t(size)) : std::string();
    }

    bool bound = false;

  private:
    QTemporaryDir dir;
    int fd = -1;
};
