#include "RendererWatch.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <chrono>
#include <cstdio>

#include <fcntl.h>
#include <unistd.h>

qint64 SteadyMs()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

std::optional<TThreadSample> ParseThreadStat(std::string_view stat)
{
    // Parsed in place, without allocating: this runs on every look at an idle panel. The command name in
    // parentheses may hold spaces and parentheses itself: the fields start after the last ')'.
    const size_t nameEnd = stat.rfind(')');
    if (nameEnd == std::string_view::npos)
        return std::nullopt;
    std::string_view rest = stat.substr(nameEnd + 1);
    std::array<std::string_view, 13> fields; // state is the 3rd field of the line, utime and stime the 14th and 15th
    size_t count = 0;
    while (count < fields.size()) {
        const size_t start = rest.find_first_not_of(" \n");
        if (start == std::string_view::npos)
            break;
        rest.remove_prefix(start);
        const size_t length = std::min(rest.find_first_of(" \n"), rest.size());
        fields[count++] = rest.substr(0, length);
        rest.remove_prefix(length);
    }
    if (count < fields.size() || fields[0].size() != 1)
        return std::nullopt;
    const auto number = [](std::string_view text) -> std::optional<qint64> {
        qint64 value = 0;
        const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
        return error == std::errc() && end == text.data() + text.size() && value >= 0 ? std::optional(value)
                                                                                      : std::nullopt;
    };
    const std::optional<qint64> user = number(fields[11]);
    const std::optional<qint64> system = number(fields[12]);
    static const long ticksPerSecond = sysconf(_SC_CLK_TCK);
    if (!user || !system || ticksPerSecond <= 0)
        return std::nullopt;
    return TThreadSample{fields[0][0], (*user + *system) * 1000 / ticksPerSecond};
}

std::optional<TThreadSample> ReadMainThreadSample(qint64 pid)
{
    if (pid <= 0)
        return std::nullopt;
    char path[64];
    std::snprintf(path, sizeof path, "/proc/%lld/task/%lld/stat", static_cast<long long>(pid),
                  static_cast<long long>(pid));
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    char text[1024];
    const ssize_t size = ::read(fd, text, sizeof text);
    ::close(fd);
    if (size <= 0)
        return std::nullopt;
    return ParseThreadStat(std::string_view(text, size));
}

TRendererWatch::TRendererWatch(TReader reader, int quietAskMs, TClock clock)
    : m_reader(std::move(reader)), m_quietAskMs(quietAskMs), m_clock(std::move(clock))
{
}

bool TRendererWatch::NeedsAsking(qint64 pid)
{
    const std::optional<TThreadSample> sample = m_reader(pid);
    const qint64 nowMs = m_clock();
    const bool sameThread = pid == m_pid && m_lookMs;
    const qint64 lookedMs = sameThread ? nowMs - *m_lookMs : 0;
    m_lookMs = nowMs;
    const bool busy = sameThread && sample && (sample->CpuMs - m_last.CpuMs) * 100 > lookedMs * BusyPercent;
    const bool sleeping = sample && sample->State == 'S';
    if (pid != m_pid) {
        m_pid = pid;
        m_questionPending = false;
    }
    if (sample)
        m_last = *sample;
    // The look that is due when the quiet time ends comes a hair after the ask it counts from; it still asks, or
    // the next ask would wait another whole quiet time.
    const bool ask = !sameThread || !sleeping || busy || m_questionPending || !m_askedMs ||
                     nowMs - *m_askedMs + m_quietAskMs / 100 >= m_quietAskMs;
    if (ask) {
        m_questionPending = true;
        m_askedMs = nowMs;
    }
    return ask;
}

void TRendererWatch::Answered()
{
    m_questionPending = false;
}
