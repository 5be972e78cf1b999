#pragma once

#include <QByteArray>

#include <atomic>
#include <map>
#include <mutex>
#include <string>

// Counters of one listening port.
struct PortCounters {
    int port = 0;
    std::atomic<long> connections{0}; // accepted TCP connections
    std::atomic<long> handshakes{0};  // completed TLS handshakes
};

// What the stand-in has seen since start or the last reset; thread-safe.
class ServiceStats {
  public:
    PortCounters http;
    PortCounters https;

    // Counts one request of that path.
    void CountRequest(const std::string &path);

    // Remembers the session identifier of the last page request of that page type ("Gui", "ni", "sg").
    void RememberPageSession(const std::string &pageType, const std::string &sid);

    // Sets every counter back to zero and forgets the remembered sessions.
    void Reset();

    // The counters as a JSON document.
    QByteArray ToJson() const;

  private:
    mutable std::mutex mutex;
    std::map<std::string, long> requestsByPath;
    std::map<std::string, std::string> lastPageSession;
};
