#include "RendererWatch.h"

#include <QFile>

#include <unistd.h>

std::optional<TThreadSample> ParseThreadStat(const QByteArray &stat)
{
    // The command name in parentheses may hold spaces and parentheses itself: the fields start after the last ')'.
    const qsizetype nameEnd = stat.lastIndexOf(')');
    if (nameEnd < 0)
        return std::nullopt;
    const QList<QByteArray> fields = stat.mid(nameEnd + 1).simplified().split(' ');
    // state is the 3rd field of the line, utime and stime the 14th and 15th
    if (fields.size() < 13 || fields[0].size() != 1)
        return std::nullopt;
    bool userOk = false;
    bool systemOk = false;
    const qint64 ticks = fields[11].toLongLong(&userOk) + fields[12].toLongLong(&systemOk);
    static const long ticksPerSecond = sysconf(_SC_CLK_TCK);
    if (!userOk || !systemOk || ticks < 0 || ticksPerSecond <= 0)
        return std::nullopt;
    return TThreadSample{fields[0][0], ticks * 1000 / ticksPerSecond};
}

std::optional<TThreadSample> ReadMainThreadSample(qint64 pid)
{
    if (pid <= 0)
        return std::nullopt;
    QFile stat(QStringLiteral("/proc/%1/task/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return std::nullopt;
    return ParseThreadStat(stat.readAll());
}

TRendererWatch::TRendererWatch(TReader reader, int quietAskMs) : m_reader(std::move(reader)), m_quietAskMs(quietAskMs)
{
}

bool TRendererWatch::NeedsAsking(qint64 pid)
{
    const std::optional<TThreadSample> sample = m_reader(pid);
    const bool sameThread = pid == m_pid && m_sinceLook.isValid();
    const qint64 lookedMs = sameThread ? m_sinceLook.restart() : 0;
    const bool busy = sameThread && sample && (sample->CpuMs - m_last.CpuMs) * 100 > lookedMs * BusyPercent;
    const bool sleeping = sample && sample->State == 'S';
    if (pid != m_pid) {
        m_pid = pid;
        m_sinceLook.start();
        m_questionPending = false;
    }
    if (sample)
        m_last = *sample;
    const bool ask = !sameThread || !sleeping || busy || m_questionPending || !m_sinceAsked.isValid() ||
                     m_sinceAsked.elapsed() >= m_quietAskMs;
    if (ask) {
        m_questionPending = true;
        m_sinceAsked.start();
    }
    return ask;
}

void TRendererWatch::Answered()
{
    m_questionPending = false;
}
