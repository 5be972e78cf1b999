/*
 * Starts chromedriver as a child process and steers chromium through it with JSON over HTTP. The
 * constructor finds the programs, waits until the driver reports ready and then creates a session;
 * a step that fails puts its reason in m_problem and ends the set-up. The page methods build their
 * paths from m_session, so they need a set-up without a problem. Their replies pass through
 * Answer, which unwraps the value or fills m_error, and m_error speaks of the latest request
 * alone.
 */
#include "ChromeDriver.h"

#include "FreePort.h"

#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QStandardPaths>
#include <QThread>

#include <unistd.h>

namespace {

// Handed to the driver as the browser to start, so that it does not search for one itself.
const QString Chromium = QStringLiteral("/usr/bin/chromium");
// WebDriver's key of an element reference.
const QString ElementKey = QStringLiteral("element-6066-11e4-a52e-4f735466cecf");

} // namespace

TChromeDriver::TChromeDriver()
{
    const QString driver = QStandardPaths::findExecutable(QStringLiteral("chromedriver"));
    if (driver.isEmpty() || !QFile::exists(Chromium)) {
        m_problem = QStringLiteral("Debian's chromium and chromedriver are not installed (chromium, chromium-driver: "
                                   "scripts/install-deps)");
        return;
    }
    const int port = FreeLocalPort();
    m_base = QStringLiteral("http://127.0.0.1:%1").arg(port);
    // With standard error merged in, the one log file that DriverLog quotes holds both streams.
    m_driver.setProcessChannelMode(QProcess::MergedChannels);
    m_driver.setStandardOutputFile(m_folder.filePath(QStringLiteral("chromedriver.log")));
    m_driver.start(driver, {QStringLiteral("--port=%1").arg(port)});
    QElapsedTimer timer;
    timer.start();
    bool ready = false;
    while (!ready && timer.elapsed() < 10000 && m_driver.state() != QProcess::NotRunning) {
        const CurlReply status = m_http.Get(m_base + QStringLiteral("/status"));
        // Requests fail until the driver listens, and even then its body must say that it is
        // ready. An empty or broken body reads as false, so the loop just tries again after 50 ms.
        ready = status.result == CURLE_OK &&
                QJsonDocument::fromJson(QByteArray::fromStdString(status.body))["value"]["ready"].toBool();
        if (!ready)
            QThread::msleep(50);
    }
    if (!ready) {
        m_problem = QStringLiteral("chromedriver did not answer within 10 s: ") + DriverLog();
        return;
    }
    // The profile lies in the temporary folder, so no cookies or settings of an earlier run reach
    // this one.
    QJsonArray args{QStringLiteral("--headless=new"),
                    QStringLiteral("--disable-gpu"),
                    QStringLiteral("--window-size=1280,800"),
                    QStringLiteral("--no-first-run"),
                    QStringLiteral("--disable-background-networking"),
                    QStringLiteral("--disable-component-update"),
                    QStringLiteral("--user-data-dir=") + m_folder.filePath(QStringLiteral("profile"))};
    if (::geteuid() == 0)
        args.append(QStringLiteral("--no-sandbox")); // chromium refuses to start as root with its sandbox
    const QJsonObject options{{QStringLiteral("binary"), Chromium}, {QStringLiteral("args"), args}};
    const QJsonObject capabilities{
        {QStringLiteral("alwaysMatch"), QJsonObject{{QStringLiteral("goog:chromeOptions"), options}}}};
    const QJsonValue session = Command(QStringLiteral("/session"), {{QStringLiteral("capabilities"), capabilities}});
    // Command answers null on an error, which gives an empty id here; m_error then still holds the
    // cause.
    m_session = session[QStringLiteral("sessionId")].toString();
    if (m_session.isEmpty())
        m_problem = QStringLiteral("chromium did not start: ") + m_error;
}

TChromeDriver::~TChromeDriver()
{
    // The session goes first, because the driver must still be running to carry out the request.
    if (!m_session.isEmpty())
        m_http.Delete(m_base + QStringLiteral("/session/") + m_session);
    if (m_driver.state() != QProcess::NotRunning) {
        m_driver.terminate();
        if (!m_driver.waitForFinished(5000))
            m_driver.kill();
        // Returns at once when the driver has already ended, and otherwise collects it after the
        // kill. The log's folder is a member declared before the process, so it is removed after
        // it.
        m_driver.waitForFinished(5000);
    }
}

bool TChromeDriver::Open(const QString &url)
{
    m_error.clear();
    Command(QStringLiteral("/session/%1/url").arg(m_session), {{QStringLiteral("url"), url}});
    // The command's value is null on success too, so only m_error tells the outcome.
    return m_error.isEmpty();
}

// A script that returns nothing gives null as well; LastError tells that from a failure.
QJsonValue TChromeDriver::Run(const QString &script)
{
    return Command(QStringLiteral("/session/%1/execute/sync").arg(m_session),
                   {{QStringLiteral("script"), script}, {QStringLiteral("args"), QJsonArray()}});
}

// The reply comes only when the script has called its callback or the driver's script timeout has
// passed. CurlClient's limit of 30 s per request holds here too.
QJsonValue TChromeDriver::RunAsync(const QString &script)
{
    return Command(QStringLiteral("/session/%1/execute/async").arg(m_session),
                   {{QStringLiteral("script"), script}, {QStringLiteral("args"), QJsonArray()}});
}

bool TChromeDriver::RunAtEveryStart(const QString &script)
{
    // This path is chromedriver's own extension, which hands a DevTools command through to the
    // browser.
    Command(QStringLiteral("/session/%1/goog/cdp/execute").arg(m_session),
            {{QStringLiteral("cmd"), QStringLiteral("Page.addScriptToEvaluateOnNewDocument")},
             {QStringLiteral("params"), QJsonObject{{QStringLiteral("source"), script}}}});
    return m_error.isEmpty();
}

bool TChromeDriver::Click(const QString &selector)
{
    m_error.clear();
    const QJsonValue element =
        Command(QStringLiteral("/session/%1/element").arg(m_session),
                {{QStringLiteral("using"), QStringLiteral("css selector")}, {QStringLiteral("value"), selector}});
    // When nothing matches, the driver replies with an error, value is null and the id comes out
    // empty, with m_error already set.
    const QString id = element[ElementKey].toString();
    if (id.isEmpty())
        return false;
    // The protocol wants a JSON object even where a command has no parameters, so an empty one is
    // sent.
    Command(QStringLiteral("/session/%1/element/%2/click").arg(m_session, id), {});
    return m_error.isEmpty();
}

QByteArray TChromeDriver::Screenshot()
{
    // This request is a GET and bypasses Command, so it must clear the previous error itself.
    m_error.clear();
    const QJsonValue png = Answer(m_http.Get(m_base + QStringLiteral("/session/%1/screenshot").arg(m_session)));
    return QByteArray::fromBase64(png.toString().toLatin1());
}

QJsonValue TChromeDriver::Command(const QString &path, const QJsonObject &body)
{
    m_error.clear();
    return Answer(m_http.Post(m_base + path, QString::fromUtf8(QJsonDocument(body).toJson(QJsonDocument::Compact)),
                              "application/json"));
}

QJsonValue TChromeDriver::Answer(const CurlReply &reply)
{
    // A failed transfer is sorted out first, since its status and body need not be complete.
    if (reply.result != CURLE_OK) {
        m_error = QStringLiteral("chromedriver: %1").arg(QString::fromUtf8(curl_easy_strerror(reply.result)));
        return QJsonValue::Null;
    }
    const QJsonValue value = QJsonDocument::fromJson(QByteArray::fromStdString(reply.body))[QStringLiteral("value")];
    if (reply.status != 200) {
        // Error replies carry "error" and "message" inside the value. Only the message's first
        // line is kept: error "e" with message "a\nb" gives "e: a".
        m_error =
            QStringLiteral("%1: %2").arg(value[QStringLiteral("error")].toString(),
                                         value[QStringLiteral("message")].toString().section(QLatin1Char('\n'), 0, 0));
        return QJsonValue::Null;
    }
    return value;
}

QString TChromeDriver::DriverLog() const
{
    QFile log(m_folder.filePath(QStringLiteral("chromedriver.log")));
    // Only the last 2000 bytes are quoted, to keep the message short; a log that cannot be opened
    // gives an empty string.
    return log.open(QIODevice::ReadOnly) ? QString::fromLocal8Bit(log.readAll().right(2000)) : QString();
}
