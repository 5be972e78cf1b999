/*
 * Runs fakecloud as a child process and learns its ports from the first line it prints. The
 * constructor blocks until that line is there; if the start, the wait or the match fails, both
 * ports stay 0 and Started() is false. The statistics are then read over HTTP with the caller's
 * client, so they need a service that has started.
 */
#include "FakeCloudProcess.h"

#include "CurlClient.h"

#include <QFile>
#include <QJsonDocument>
#include <QRegularExpression>

FakeCloudProcess::FakeCloudProcess(const QString &accountsFile, const QStringList &extraArguments)
{
    process.setStandardErrorFile(logDir.filePath(QStringLiteral("stderr.log")));
    // The extra arguments come last, which lets TStandInService name its fixed ports after the
    // zeros given here.
    process.start(QStringLiteral(FAKECLOUD_PATH),
                  QStringList{QStringLiteral("--http-port"), QStringLiteral("0"), QStringLiteral("--https-port"),
                              QStringLiteral("0"), QStringLiteral("--cert-dir"), certDir.path(),
                              QStringLiteral("--accounts"), accountsFile} +
                      extraArguments);
    if (!process.waitForStarted(10000))
        return;
    // Output may arrive in parts, so this waits for a whole line, up to 10 s for each part.
    while (!process.canReadLine() && process.waitForReadyRead(10000)) {
    }
    static const QRegularExpression ports(QStringLiteral("^http=(\\d+) https=(\\d+) certdir=(.*)$"));
    const auto match = ports.match(QString::fromUtf8(process.readLine()).trimmed());
    // "http=8080 https=8443 certdir=D" yields 8080 and 8443, but only if D is the folder passed
    // above.
    if (match.hasMatch() && match.captured(3) == certDir.path()) {
        httpPort = match.captured(1).toInt();
        httpsPort = match.captured(2).toInt();
    }
}

FakeCloudProcess::~FakeCloudProcess()
{
    if (process.state() != QProcess::NotRunning) {
        process.kill();
        process.waitForFinished(10000);
    }
}

bool FakeCloudProcess::Terminate(int waitMs)
{
    process.terminate();
    // A process that the signal itself kills counts as a crash, so the program has to handle
    // SIGTERM and return 0.
    return process.waitForFinished(waitMs) && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

QString FakeCloudProcess::ErrorOutput() const
{
    QFile log(logDir.filePath(QStringLiteral("stderr.log")));
    return log.open(QIODevice::ReadOnly) ? QString::fromUtf8(log.readAll()) : QString();
}

QJsonObject FakeCloudProcess::Stats(CurlClient &client) const
{
    // A failed request leaves no JSON object to parse, so the result is empty and Requests answers
    // 0.
    return QJsonDocument::fromJson(QByteArray::fromStdString(client.Get(HttpBase() + "/admin/stats").body)).object();
}

int FakeCloudProcess::Requests(CurlClient &client, const char *path) const
{
    return Stats(client).value(QStringLiteral("requests")).toObject().value(QLatin1String(path)).toInt();
}
