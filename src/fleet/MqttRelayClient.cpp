/*
 * Starts a helper process on one end of a socket pair, sends it the options and turns its frames
 * into this connection's state and signals. Launch makes the process and the channel, Received
 * follows what the helper tells, and HelperEnded discards both and arms the timer that calls
 * Launch again. Start blocks until the helper's first word, while Stop asks the helper to finish
 * and then discards it.
 */
#include "MqttRelayClient.h"

#include "RelayChannel.h"

#include <QElapsedTimer>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Loading the helper and its libraries takes tens of milliseconds; this is for a machine under heavy load.
constexpr int StartWaitMs = 5000;
// The helper's own stop lets the final message and the disconnect reach the broker within 2 s.
constexpr int StopWaitMs = 4000;

} // namespace

TMqttRelayClient::TMqttRelayClient(TMqttOptions options, QString helperProgram, QObject *parent)
    : TMqttConnection(parent), m_options(std::move(options)), m_helperProgram(std::move(helperProgram)),
      m_restartSeconds(m_options.RetryMinSeconds)
{
    m_restart.setSingleShot(true);
    connect(&m_restart, &QTimer::timeout, this, [this] {
        // A failed Launch leaves no helper whose end could be reported, so the next attempt has to
        // be armed here.
        if (Launch())
            return;
        emit Disconnected(m_problem);
        RestartLater();
    });
}

TMqttRelayClient::~TMqttRelayClient()
{
    Stop();
}

bool TMqttRelayClient::Start()
{
    if (!Launch())
        return false;
    QElapsedTimer timer;
    timer.start();
    // While this is set, a refusal in a Started frame is told by Start's result and Problem alone,
    // not by Disconnected as well.
    m_inStart = true;
    // Frames are handled inside WaitForFrames, so Received sets the flags tested here, and
    // HelperEnded ends the loop by clearing m_channel. Each wait gets only the time left: after
    // 1200 ms, at most 3800 ms more.
    while (m_channel && !m_started && !m_gaveUp && timer.elapsed() < StartWaitMs)
        m_channel->WaitForFrames(int(StartWaitMs - timer.elapsed()));
    m_inStart = false;
    if (m_started)
        return true;
    if (m_problem.isEmpty())
        m_problem = QStringLiteral("the fleet link's helper %1 did not answer").arg(m_helperProgram);
    m_gaveUp = true;
    // A helper that died during the wait has already armed this timer through HelperEnded; it must
    // not fire after Start has returned false.
    m_restart.stop();
    Discard();
    return false;
}

bool TMqttRelayClient::Launch()
{
    int ends[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) {
        m_problem = QStringLiteral("cannot make a socket for the fleet link's helper: %1")
                        .arg(QString::fromLocal8Bit(std::strerror(errno)));
        return false;
    }
    const int helperEnd = ends[1];
    auto *process = new QProcess(this);
    process->setProgram(m_helperProgram);
    process->setProcessChannelMode(QProcess::ForwardedChannels);
    // Runs in the child before the helper program is loaded. Both ends are close-on-exec; dup2
    // gives a copy without that flag, but does nothing when both numbers are equal. So end 12 is
    // copied to 3, while an end that already is 3 only has its flag cleared.
    process->setChildProcessModifier([helperEnd] {
        // The helper's end is the one descriptor it inherits besides the standard ones.
        if (helperEnd == HelperDescriptor)
            fcntl(helperEnd, F_SETFD, 0);
        else
            dup2(helperEnd, HelperDescriptor);
    });
    // A late signal from a discarded helper must not end the one that replaced it; the channel's
    // handler below makes the same test.
    connect(process, &QProcess::finished, this, [this, process] {
        if (process == m_process)
            HelperEnded();
    });
    // The child has its own copy of its end once it is started. This process must close its copy,
    // or the channel would not see the socket close when the helper dies.
    process->start();
    ::close(helperEnd);
    if (!process->waitForStarted(StartWaitMs)) {
        // No channel owns the other end yet, so it is closed by hand.
        m_problem =
            QStringLiteral("cannot start the fleet link's helper %1: %2").arg(m_helperProgram, process->errorString());
        ::close(ends[0]);
        process->deleteLater();
        return false;
    }
    m_process = process;
    m_channel = new TRelayChannel(
        ends[0], [this](TRelayFrame kind, QDataStream &fields) { Received(kind, fields); }, this);
    connect(m_channel, &TRelayChannel::Closed, this, [this, channel = m_channel.data()] {
        if (channel == m_channel)
            HelperEnded();
    });
    m_channel->Send(TRelayFrame::Open, m_options);
    return true;
}

void TMqttRelayClient::Received(TRelayFrame kind, QDataStream &fields)
{
    switch (kind) {
    case TRelayFrame::Started: {
        bool ok = false;
        QString problem;
        fields >> ok >> problem;
        m_started = ok;
        // A refusal is final: the helper ends after it, and HelperEnded then does not arm the
        // restart.
        m_gaveUp = !ok;
        m_problem = problem;
        if (!ok && !m_inStart)
            emit Disconnected(problem); // a restarted helper's options stopped working; Start says it otherwise
        return;
    }
    case TRelayFrame::Connected:
        m_connected = true;
        m_problem.clear();
        // Only a broker connection resets the wait, not a helper that merely runs, so one that
        // keeps dying before it connects is started less and less often, down to the longest wait.
        m_restartSeconds = m_options.RetryMinSeconds;
        emit Connected();
        return;
    case TRelayFrame::Disconnected: {
        QString reason;
        fields >> reason;
        m_connected = false;
        m_problem = reason;
        emit Disconnected(reason);
        return;
    }
    case TRelayFrame::Message: {
        QString topic;
        QByteArray payload;
        bool retained = false;
        fields >> topic >> payload >> retained;
        emit MessageReceived(topic, payload, retained);
        return;
    }
    default:
        return; // the runner's own kinds never come this way
    }
}

// Called for the process's end and for the channel's. Discard clears both pointers, so the second
// call returns at the test below; m_stopping keeps an exit that Stop asked for from counting as a
// failure.
void TMqttRelayClient::HelperEnded()
{
    // The socket and the process both report the end; the first one handles it.
    if (m_stopping || (!m_process && !m_channel))
        return;
    Discard();
    m_connected = false;
    if (m_gaveUp)
        return; // the helper said why
    m_problem = QStringLiteral("the fleet link's helper ended");
    emit Disconnected(m_problem);
    RestartLater();
}

void TMqttRelayClient::RestartLater()
{
    // The present wait is used first and then doubled: with a minimum of 2 and a maximum of 60,
    // the waits are 2, 4, 8, 16, 32, 60 and 60 seconds.
    m_restart.start(m_restartSeconds * 1000);
    m_restartSeconds = std::min(m_restartSeconds * 2, m_options.RetryMaxSeconds);
}

void TMqttRelayClient::Discard()
{
    // Deleted later: this may run inside one of their signals.
    if (m_channel)
        m_channel->deleteLater();
    m_channel = nullptr;
    if (m_process) {
        QProcess *process = m_process;
        // Cleared before the wait below, which can emit finished: the handler then no longer takes
        // this process for the current one.
        m_process = nullptr;
        if (process->state() != QProcess::NotRunning) {
            process->kill();
            process->waitForFinished(1000);
        }
        process->deleteLater();
    }
    m_started = false;
}

void TMqttRelayClient::Stop(const std::optional<TMqttMessage> &final)
{
    // Between two helpers there is no process, and stopping the timer is all that is needed.
    m_restart.stop();
    if (!m_process)
        return;
    // The helper's end is reported while this method waits; the flag keeps HelperEnded from
    // emitting Disconnected and arming a restart.
    m_stopping = true;
    if (m_channel) {
        m_channel->Send(TRelayFrame::Stop, final);
        m_channel->Flush(1000);
    }
    // A helper still running after this wait is killed by Discard.
    m_process->waitForFinished(StopWaitMs);
    Discard();
    m_connected = false;
    m_stopping = false;
}

bool TMqttRelayClient::Publish(const QString &topic, const QByteArray &payload, bool retain, int qos)
{
    if (!m_connected || !m_channel)
        return false;
    m_channel->Send(TRelayFrame::Publish, topic, payload, retain, qint32(qos));
    return true;
}

// Unlike Publish, this sends the frame while the broker is not connected too; the result tells
// only whether it is connected now. Nothing is kept here, so a restarted helper knows the options
// alone until this is called again.
bool TMqttRelayClient::PublishRepeating(const QString &topic, const QByteArray &payload,
                                        std::chrono::milliseconds every)
{
    if (m_channel)
        m_channel->Send(TRelayFrame::Repeat, topic, payload, qint64(every.count()));
    return m_connected;
}

qint64 TMqttRelayClient::HelperPid() const
{
    return m_process ? m_process->processId() : 0;
}
