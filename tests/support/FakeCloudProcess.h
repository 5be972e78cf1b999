#pragma once

#include <QJsonObject>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

// A running fakecloud program with ports chosen by itself and certificates in a private folder.
class CurlClient;

class FakeCloudProcess {
  public:
    // Starts fakecloud with the accounts file and extra arguments; Started() tells whether it came up.
    explicit FakeCloudProcess(const QString &accountsFile, const QStringList &extraArguments = {});
    ~FakeCloudProcess();

    // True when the program printed its ports.
    bool Started() const { return httpPort > 0 && httpsPort > 0; }
    // Sends SIGTERM and waits; true when it exited normally with status 0 within the time limit.
    bool Terminate(int waitMs);

    QString HttpBase() const { return QStringLiteral("http://127.0.0.1:%1").arg(httpPort); }
    QString HttpsBase() const { return QStringLiteral("https://127.0.0.1:%1").arg(httpsPort); }
    QString CaFile() const { return certDir.filePath(QStringLiteral("ca.pem")); }
    // The service's statistics (/admin/stats), fetched over client's connection.
    QJsonObject Stats(CurlClient &client) const;
    // Requests of that path (e.g. "/Gui") the service answered so far.
    int Requests(CurlClient &client, const char *path) const;
    // Everything the program wrote to standard error so far.
    QString ErrorOutput() const;

    int httpPort = 0;
    int httpsPort = 0;

  private:
    QTemporaryDir certDir;
    QTemporaryDir logDir;
    QProcess process;
};
