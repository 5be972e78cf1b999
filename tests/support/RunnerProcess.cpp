/*
 * Runs QuvDeskRun as a separate process on a private Xvfb display and measures it from outside by
 * its pid. The constructor writes the folder, brings up the display and starts the program, in
 * that order; if one of the first two fails, it prints why and the runner is never started, so
 * Running() stays false. The samples are keyed by thread id, which lets two of them be compared
 * thread by thread.
 */
#include "RunnerProcess.h"

#include "RunnerHarness.h"
#include "common/ProcessTree.h"
#include "supervisor/ProcessMemory.h"

#include <QDir>
#include <QFile>

#include <cstdio>

namespace {

// Starts an X server of its own on a free display number; the display's name (":N"), or empty.
QString StartPrivateDisplay(QProcess &server)
{
    for (int number = 200; number < 300; ++number) {
        const QString socket = QStringLiteral("/tmp/.X11-unix/X%1").arg(number);
        // Either file marks the number as taken, so both must be absent.
        if (QFile::exists(socket) || QFile::exists(QStringLiteral("/tmp/.X%1-lock").arg(number)))
            continue;
        server.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        server.setStandardOutputFile(QProcess::nullDevice());
        server.start(QStringLiteral("Xvfb"),
                     {QStringLiteral(":%1").arg(number), QStringLiteral("-screen"), QStringLiteral("0"),
                      QStringLiteral("1280x800x24"), QStringLiteral("-nolisten"), QStringLiteral("tcp")});
        // Waits at most 100 times 50 ms, 5 s in all, for the socket to appear. Waiting for the end
        // serves as the pause because it also notices a server that exits early.
        for (int i = 0; i < 100 && server.state() != QProcess::NotRunning && !QFile::exists(socket); ++i)
            server.waitForFinished(50);
        // The socket alone proves nothing: another server may have made it while ours gave up.
        if (server.state() == QProcess::Running && QFile::exists(socket))
            return QStringLiteral(":%1").arg(number);
        server.kill(); // another program took the number meanwhile
        // The same QProcess is started again for the next number, so it must have ended first.
        server.waitForFinished(5000);
    }
    return QString();
}

} // namespace

TRunnerProcess::TRunnerProcess(const QString &server, const QByteArray &config)
{
    const QString program = m_folder.filePath(QStringLiteral("QuvDeskRun"));
    TRunnerFolder what;
    what.Server = server;
    what.Config = config;
    what.Program = QStringLiteral(QUVDESKRUN_PATH);
    if (!WriteRunnerFolder(m_folder.path(), what)) {
        std::fprintf(stderr, "runner: no program folder in %s\n", qPrintable(m_folder.path()));
        return;
    }
    // One runner shows on a display, so each has an X server of its own.
    const QString display = StartPrivateDisplay(m_display);
    if (display.isEmpty()) {
        std::fprintf(stderr, "runner: no X server of its own (Xvfb)\n");
        return;
    }
    // The environment set on a process replaces the inherited one, so it begins as a full copy
    // with only DISPLAY changed.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("DISPLAY"), display);
    m_process.setProcessEnvironment(environment);
    m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_process.setStandardOutputFile(QProcess::nullDevice());
    m_process.start(program, {});
    m_process.waitForStarted(10000); // the measurements run no event loop that would see the start
}

TRunnerProcess::~TRunnerProcess()
{
    m_process.terminate();
    // The wait also answers false for a runner that had ended before or never started; kill then
    // has no effect.
    if (!m_process.waitForFinished(10000))
        m_process.kill();
    m_process.waitForFinished(5000);
    // The display goes last, so that the runner does not lose its X server while it shuts down.
    m_display.terminate();
    m_display.waitForFinished(5000);
}

std::map<qint64, qint64> TRunnerProcess::CpuSample() const
{
    return ProcessTreeThreadCpuNs(m_process.processId());
}

std::map<qint64, qint64> TRunnerProcess::RunsSample() const
{
    return ProcessTreeThreadRuns(m_process.processId());
}

std::map<qint64, qint64> TRunnerProcess::Wakeups(const QByteArray &threadName) const
{
    std::map<qint64, qint64> threads;
    const QDir tasks(QStringLiteral("/proc/%1/task").arg(m_process.processId()));
    for (const QString &task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile status(tasks.filePath(task + QStringLiteral("/status")));
        // A thread can end between the listing and this open; it is then left out.
        if (!status.open(QIODevice::ReadOnly))
            continue;
        const QList<QByteArray> lines = status.readAll().split('\n');
        const auto field = [&lines](const QByteArray &name) {
            for (const QByteArray &line : lines)
                if (line.startsWith(name + ':'))
                    return line.mid(name.size() + 1).trimmed();
            return QByteArray();
        };
        // Linux keeps at most 15 bytes of a thread's name, so a longer threadName matches none.
        if (threadName.isEmpty() || field("Name") == threadName)
            threads[task.toLongLong()] = field("voluntary_ctxt_switches").toLongLong();
    }
    return threads;
}

void TRunnerProcess::Kill()
{
    if (m_process.state() == QProcess::NotRunning)
        return;
    m_process.kill();
    m_process.waitForFinished(10000);
}

qint64 TRunnerProcess::ResidentMiB() const
{
    // Whole MiB, rounded down: 2047 KiB gives 1.
    return ReadProcessRssKiB(m_process.processId()) / 1024;
}

QString TRunnerProcess::Ending() const
{
    // The error text tells more than the code when the program crashed or could not be started.
    return QStringLiteral("exit code %1, %2").arg(m_process.exitCode()).arg(m_process.errorString());
}
