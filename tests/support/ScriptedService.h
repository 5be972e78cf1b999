#pragma once

#include <httplib.h>

#include <QString>

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// A service on 127.0.0.1 that answers each path with a reply the test sets, and keeps what it was sent.
class ScriptedService {
  public:
    ScriptedService();
    ~ScriptedService();
    ScriptedService(const ScriptedService &) = delete;
    ScriptedService &operator=(const ScriptedService &) = delete;

    // "http://127.0.0.1:PORT"
    QString Base() const;
    // The reply to every later request for path (query not counted), given after delay (a slow server; the
    // service's end cuts the wait short).
    void Reply(const std::string &path, const std::string &body, int status = 200,
               const std::string &contentType = "text/plain; charset=utf-8",
               std::chrono::milliseconds delay = std::chrono::milliseconds(0));
    // "METHOD /path?query" of every request so far.
    std::vector<std::string> Requests() const;
    // How many requests asked for path.
    int Count(const std::string &path) const;
    // The body of the last request.
    std::string LastBody() const;

  private:
    struct Canned {
        int status;
        std::string body;
        std::string contentType;
        std::chrono::milliseconds delay;
    };
    void Answer(const httplib::Request &req, httplib::Response &res);

    httplib::Server server;
    int port = 0;
    std::thread thread;
    mutable std::mutex mutex;
    std::map<std::string, Canned> replies;
    std::vector<std::string> requests;
    std::map<std::string, int> counts;
    std::string lastBody;
    std::condition_variable wake;
    bool stopping = false;
};
