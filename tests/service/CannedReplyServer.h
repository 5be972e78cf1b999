#pragma once

#include <QByteArray>

#include <atomic>
#include <mutex>
#include <thread>

// A raw TCP server on 127.0.0.1 for replies no real server gives: it reads one request (head and
// Content-Length body), writes the canned bytes as they stand and closes the connection. With Behaviour
// NeverAnswer it listens but never accepts, so the client's request hangs in the backlog; with Trickle it
// writes the reply one byte every 250 ms, which never trips a low-speed limit of 1 byte a second.
class CannedReplyServer {
  public:
    enum Behaviour { Answer, NeverAnswer, Trickle };

    explicit CannedReplyServer(QByteArray reply, Behaviour behaviour = Answer);
    ~CannedReplyServer();
    CannedReplyServer(const CannedReplyServer &) = delete;
    CannedReplyServer &operator=(const CannedReplyServer &) = delete;

    // The port it listens on, 0 when it could not listen.
    int Port() const { return ListenPort; }
    // The bytes of the last request received (head and body).
    QByteArray LastRequest() const;

  private:
    void Serve();
    void Answer1(int client);

    QByteArray Reply;
    Behaviour Mode;
    int ListenFd = -1;
    int ListenPort = 0;
    std::atomic<bool> Stopping{false};
    mutable std::mutex RequestMutex;
    QByteArray Request;
    std::thread Worker;
};
