/*
 * Writes a config for a mosquitto broker into a temporary folder, starts the broker as a child
 * process and waits until it accepts connections. The constructor looks for the program, then runs
 * WriteConfig and then StartProcess, because the start relies on the ports and the file that
 * writing the config leaves behind. Both methods report failure by returning false with the reason
 * in m_failure, which Problem() hands to the test. Restart reuses the written config, so ports,
 * users and certificates stay the same.
 */
#include "MosquittoBroker.h"

#include "FreePort.h"
#include "ServerIdentity.h"

#include <QElapsedTimer>
#include <QFile>
#include <QStandardPaths>
#include <QThread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <pwd.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// A completed TCP handshake on loopback is proof enough that the port is open: the probe sends no
// MQTT and closes the socket at once.
bool Listens(int port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(quint16(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool connected = fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0;
    if (fd >= 0)
        ::close(fd);
    return connected;
}

} // namespace

MosquittoBroker::MosquittoBroker(const Options &options) : m_tls(options.Tls)
{
    // With a path list given, findExecutable looks only there and not in PATH, which matches the
    // absolute path that StartProcess runs.
    if (QStandardPaths::findExecutable(QStringLiteral("mosquitto"), {QStringLiteral("/usr/sbin")}).isEmpty()) {
        m_failure = QStringLiteral("mosquitto is not installed (scripts/install-deps)");
        return;
    }
    if (!m_folder.isValid() || !WriteConfig(options))
        return;
    StartProcess();
}

MosquittoBroker::~MosquittoBroker()
{
    // Runs before the members are destroyed, so the broker has ended before m_folder removes its
    // config and certificates.
    Stop();
}

QString MosquittoBroker::Url() const
{
    return QStringLiteral("%1://127.0.0.1:%2").arg(m_tls ? "mqtts" : "mqtt").arg(m_port);
}

bool MosquittoBroker::WriteConfig(const Options &options)
{
    // Kept for the object's life: Restart does not write the config again, so a Url() handed out
    // earlier stays right.
    m_port = FreeLocalPort();
    QString config = QStringLiteral("listener %1 127.0.0.1\n"
                                    "persistence false\n"
                                    "log_dest stderr\n"
                                    "log_type error\n"
                                    "log_type warning\n"
                                    "max_keepalive 120\n")
                         .arg(m_port);
    // As root the broker would change to its own account, which cannot read this folder.
    if (const passwd *user = getpwuid(getuid()))
        config += QStringLiteral("user %1\n").arg(QString::fromLocal8Bit(user->pw_name));
    if (options.Tls) {
        QString error;
        if (!MakeTestPki(m_folder.path(), &error)) {
            m_failure = QStringLiteral("cannot make test certificates: %1").arg(error);
            return false;
        }
        config += QStringLiteral("cafile %1\ncertfile %2\nkeyfile %3\n")
                      .arg(CaFile(), m_folder.filePath(QStringLiteral("server.pem")),
                           m_folder.filePath(QStringLiteral("server.key")));
    }
    if (options.User.isEmpty()) {
        config += QStringLiteral("allow_anonymous true\n");
    } else {
        const QString passwords = m_folder.filePath(QStringLiteral("passwords"));
        // The main user comes first because its run of the tool creates the file that the others
        // are added to.
        QList<std::pair<QString, QString>> users{{options.User, options.Password}};
        users += options.MoreUsers;
        for (const auto &[user, password] : users) {
            QProcess tool;
            // -c creates the file afresh, without it an entry is added. With User "a" and one more
            // user "b" the runs are "-c -b passwords a ..." and "-b passwords b ...". A name in
            // MoreUsers must therefore differ from User, or the file would begin again at that
            // entry.
            const QStringList create = user == options.User ? QStringList{QStringLiteral("-c")} : QStringList();
            tool.start(QStringLiteral("mosquitto_passwd"),
                       create + QStringList{QStringLiteral("-b"), passwords, user, password});
            // waitForFinished is also false when the tool could not be started at all.
            if (!tool.waitForFinished(10000) || tool.exitCode() != 0) {
                m_failure = QStringLiteral("mosquitto_passwd failed: %1")
                                .arg(QString::fromLocal8Bit(tool.readAllStandardError()));
                return false;
            }
        }
        config += QStringLiteral("allow_anonymous false\npassword_file %1\n").arg(passwords);
    }
    if (!options.AclFile.isEmpty())
        config += QStringLiteral("acl_file %1\n").arg(options.AclFile);
    if (!options.HttpDir.isEmpty()) {
        // Last: the listener options above (TLS) belong to the first listener.
        m_wsPort = FreeLocalPort();
        // As the hall's configuration in README: the broker writes to a WebSocket client only when its socket is
        // writable, so a big hall's retained messages wait in its queue at the subscription, and beyond the default
        // 1000 they are dropped.
        config += QStringLiteral("max_queued_messages 20000\n");
        config += QStringLiteral("listener %1 127.0.0.1\nprotocol websockets\nhttp_dir %2\n")
                      .arg(m_wsPort)
                      .arg(options.HttpDir);
    }
    // The file object closes on return, which flushes the text before StartProcess gives the path
    // to the broker.
    QFile file(m_folder.filePath(QStringLiteral("mosquitto.conf")));
    if (!file.open(QIODevice::WriteOnly) || file.write(config.toUtf8()) < 0) {
        m_failure = QStringLiteral("cannot write the broker's config");
        return false;
    }
    return true;
}

bool MosquittoBroker::StartProcess()
{
    // The config logs to stderr, so the broker's errors and warnings appear in the test's own
    // output.
    m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_process.start(QStringLiteral("/usr/sbin/mosquitto"),
                    {QStringLiteral("-c"), m_folder.filePath(QStringLiteral("mosquitto.conf"))});
    if (!m_process.waitForStarted(5000)) {
        m_failure = QStringLiteral("mosquitto did not start: %1").arg(m_process.errorString());
        return false;
    }
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < 10000) {
        // Both listeners must answer before the broker counts as up; m_wsPort is 0 when no HttpDir
        // was given.
        if (Listens(m_port) && (m_wsPort == 0 || Listens(m_wsPort)))
            return true;
        if (m_process.state() == QProcess::NotRunning)
            break;
        QThread::msleep(50);
    }
    m_failure = QStringLiteral("mosquitto does not listen on port %1").arg(m_port);
    return false;
}

void MosquittoBroker::Stop()
{
    // Covers a constructor that gave up before the start, and a second Stop.
    if (m_process.state() == QProcess::NotRunning)
        return;
    m_process.terminate();
    if (!m_process.waitForFinished(5000)) {
        m_process.kill();
        m_process.waitForFinished(5000);
    }
}

bool MosquittoBroker::Restart()
{
    Stop();
    // StartProcess sets a reason only on failure, so an old one would make a good restart look
    // failed.
    m_failure.clear();
    return StartProcess();
}
