#pragma once

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>

#include <map>

// A runner program in a folder of its own, showing the one item at server, started as a process of its own on an X
// server of its own.
class TRunnerProcess {
  public:
    TRunnerProcess(const QString &server, const QByteArray &config);
    ~TRunnerProcess();
    TRunnerProcess(const TRunnerProcess &) = delete;
    TRunnerProcess &operator=(const TRunnerProcess &) = delete;

    // Per thread of the process and its descendants (the engine's helpers): one that ends during a measurement takes
    // nothing off.
    std::map<qint64, qint64> CpuSample() const;
    std::map<qint64, qint64> RunsSample() const;
    // The voluntary context switches (each a sleep that ended in a wake-up) of the runner's own threads, by thread id;
    // only of the threads of that name (as /proc/PID/task/TID/comm has it) when one is given.
    std::map<qint64, qint64> Wakeups(const QByteArray &threadName = {}) const;
    qint64 Pid() const { return m_process.processId(); }
    // The resident memory of the runner's own process (not its helpers).
    qint64 ResidentMiB() const;
    bool Running() const { return m_process.state() == QProcess::Running; }
    // Ends the runner with SIGKILL, as a crash or the OOM killer would, and waits for it.
    void Kill();
    // How the runner ended, for the report of a failed measurement.
    QString Ending() const;

  private:
    QTemporaryDir m_folder;
    QProcess m_display; // the runner's X server
    QProcess m_process;
};
