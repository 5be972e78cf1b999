#pragma once

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>

#include <map>
#include <vector>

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
    // How the runner ended, for the report of a failed measurement.
    QString Ending() const;

  private:
    QTemporaryDir m_folder;
    QProcess m_display; // the runner's X server
    QProcess m_process;
};

template <typename T> T Median(std::vector<T> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? T() : values[values.size() / 2];
}

// The idle CPU of a runner with a feature on against two with it off, all showing the same page at the same time.
// A runner's own wake-ups vary from minute to minute and what each costs varies from process to process, so each
// minute's ratio is taken against the mean of the two runners alike, and the figure is the median of the minutes;
// how far the two alike differ is the noise. Each minute's CPU and thread runs are printed, since how often the
// threads ran says what the feature adds whatever a wake-up costs on this machine.
struct TIdleCost {
    double Ratio = 0;      // median of the minutes' ratios, on / mean of off
    double AlikeRatio = 0; // median of the minutes' larger / smaller of the two off
    bool Complete = false; // every runner ran to the end
};
TIdleCost MeasureIdleCost(const char *feature, const TRunnerProcess &on, const TRunnerProcess &off,
                          const TRunnerProcess &control, int minutes, int secondsPerMinute = 60);
