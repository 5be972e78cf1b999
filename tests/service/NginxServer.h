#pragma once

#include "TestPki.h"

#include <QProcess>
#include <QString>
#include <QTemporaryDir>

#include <memory>
#include <vector>

// One line of the access log: which connection served which request.
struct NginxLogEntry {
    int Port = 0;
    QString Connection;         // $connection, a serial number per TCP connection
    int ConnectionRequests = 0; // $connection_requests
    QString SessionReused;      // $ssl_session_reused: "r" or "."
    QString Method;
    QString Uri;
    int Status = 0;
};

// Debian's nginx on free 127.0.0.1 ports with a config of its own in a temporary folder: plain HTTP, HTTPS with
// a certificate of the test CA, and HTTPS with a self-signed, an expired and a wrong-host certificate.
// Keep-alive is on. The locations are in NginxServer.cpp.
class NginxServer {
  public:
    // Starts nginx and waits until it listens; Problem() says why when it did not.
    NginxServer();
    ~NginxServer();

    // Empty when nginx runs, else why not (for a skip message).
    QString Problem() const { return Failure; }

    // Base URL ("http://127.0.0.1:port") of one of the servers.
    QString HttpBase() const;
    QString HttpsBase() const;
    QString SelfSignedBase() const;
    QString ExpiredBase() const;
    QString WrongHostBase() const;

    QString CaFile() const { return Pki->CaFile(); }
    int HttpsPort() const { return HttpsPortNumber; }
    int HttpPort() const { return HttpPortNumber; }

    // The access log, oldest first, once it has at least `lines` lines (nginx logs just after replying) or
    // after two seconds.
    std::vector<NginxLogEntry> AccessLog(size_t lines = 0) const;

  private:
    bool WriteConfig();
    bool WaitUntilListening();
    std::vector<NginxLogEntry> ReadAccessLog() const;

    QTemporaryDir Folder;
    std::unique_ptr<TestPki> Pki;
    QProcess Process;
    QString Failure;
    int HttpPortNumber = 0;
    int HttpsPortNumber = 0;
    int SelfSignedPort = 0;
    int ExpiredPort = 0;
    int WrongHostPort = 0;
};
