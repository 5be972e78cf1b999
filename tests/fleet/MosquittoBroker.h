#pragma once

#include <QProcess>
#include <QString>
#include <QTemporaryDir>

#include <utility>

// Debian's mosquitto on a free 127.0.0.1 port with a config file of its own in a temporary folder: plain or TLS
// (a certificate for 127.0.0.1 from a test CA made now), anonymous or with users in a password file, and an access
// list.
class MosquittoBroker {
  public:
    struct Options {
        bool Tls = false;
        QString User{}; // empty: anonymous clients are allowed
        QString Password{};
        QList<std::pair<QString, QString>> MoreUsers{}; // further users and their passwords
        QString AclFile{};                              // a Mosquitto acl_file; empty: every client may do anything
        // A folder that a second, WebSocket listener serves over HTTP (http_dir) beside MQTT over WebSocket. Debian
        // 12's Mosquitto binds that listener to every address whatever its configuration: use it only in a private
        // network namespace.
        QString HttpDir{};
    };

    explicit MosquittoBroker(const Options &options);
    MosquittoBroker() : MosquittoBroker(Options{}) {}
    ~MosquittoBroker();

    // Empty when the broker listens, else why not (for a skip message).
    QString Problem() const { return m_failure; }
    // "mqtt://127.0.0.1:port" or "mqtts://...".
    QString Url() const;
    QString CaFile() const { return m_folder.filePath(QStringLiteral("ca.pem")); }
    int Port() const { return m_port; }
    // With HttpDir: "http://127.0.0.1:port" and "ws://127.0.0.1:port" of the WebSocket listener.
    QString HttpUrl() const { return QStringLiteral("http://127.0.0.1:%1").arg(m_wsPort); }
    QString WebSocketUrl() const { return QStringLiteral("ws://127.0.0.1:%1").arg(m_wsPort); }

    // Stops the broker (retained messages are kept in memory only, so they go with it).
    void Stop();
    // Starts it again on the same port; false when it did not come up.
    bool Restart();

  private:
    bool WriteConfig(const Options &options);
    bool StartProcess();

    QTemporaryDir m_folder;
    QProcess m_process;
    QString m_failure;
    int m_port = 0;
    int m_wsPort = 0; // 0: no WebSocket listener
    bool m_tls = false;
};
