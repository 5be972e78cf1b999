#include "DebugPrint.h"

#include <cstdio>
#include <mutex>

namespace {
std::mutex sinkMutex;
std::function<void(const QString &)> sink;
} // namespace

void DebugPrint(const QString &text)
{
    std::lock_guard lock(sinkMutex);
    if (sink) {
        sink(text);
        return;
    }
    const QByteArray line = text.toUtf8() + '\n';
    std::fwrite(line.constData(), 1, size_t(line.size()), stderr);
    std::fflush(stderr);
}

void SetDebugPrintSink(std::function<void(const QString &)> newSink)
{
    std::lock_guard lock(sinkMutex);
    sink = std::move(newSink);
}
