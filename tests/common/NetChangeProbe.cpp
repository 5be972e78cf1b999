// Runs the network change notifier against a scripted series of address changes on lo and prints a transcript.
// Meant to run as root of a private network namespace (unshare -rn), where changing lo touches nothing else.
//
// Usage: netchange_probe DELAY_MS STEP...   where STEP is add:ADDR/PREFIX, del:ADDR/PREFIX or sleep:MS.
// Output lines: "ready MS", "step INDEX MS" (as the INDEX-th change starts), "notice MS", and "echo MS" from a
// second listener; MS counts from the start.

#include "common/NetChangeNotifier.h"

#include <QCoreApplication>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <mutex>
#include <thread>

namespace {

const auto startTime = std::chrono::steady_clock::now();
std::mutex outputMutex;

long long ElapsedMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - startTime).count();
}

void PrintEvent(const char *name, const QString &detail = {})
{
    std::lock_guard lock(outputMutex);
    if (detail.isEmpty())
        std::printf("%s %lld\n", name, ElapsedMs());
    else
        std::printf("%s %s %lld\n", name, qPrintable(detail), ElapsedMs());
    std::fflush(stdout);
}

bool RunIp(const QStringList &arguments)
{
    QProcess ip;
    ip.setProcessChannelMode(QProcess::ForwardedChannels);
    ip.start(QStringLiteral("ip"), arguments);
    return ip.waitForFinished(10000) && ip.exitStatus() == QProcess::NormalExit && ip.exitCode() == 0;
}

[[noreturn]] void Fail(int code, const char *message)
{
    std::fprintf(stderr, "netchange_probe: %s\n", message);
    std::fflush(stdout);
    _exit(code);
}

} // namespace

int main(int argc, char **argv)
{
    if (argc < 2)
        Fail(2, "usage: netchange_probe DELAY_MS STEP...");
    QCoreApplication app(argc, argv);
    // Bringing lo up adds 127.0.0.1, so it happens before the notifier listens.
    if (!RunIp({QStringLiteral("link"), QStringLiteral("set"), QStringLiteral("lo"), QStringLiteral("up")}))
        Fail(2, "cannot bring lo up");

    TNetChangeNotifier notifier(QString::fromLocal8Bit(argv[1]).toInt());
    QObject::connect(&notifier, &TNetChangeNotifier::AddressesChanged, [] { PrintEvent("notice"); });
    QObject::connect(&notifier, &TNetChangeNotifier::AddressesChanged, [] { PrintEvent("echo"); });
    if (!notifier.Start())
        Fail(3, "the notifier does not listen");
    PrintEvent("ready");

    // The changes run beside the event loop, which delivers the notices.
    std::thread steps([&] {
        int changeIndex = 0;
        for (int i = 2; i < argc; ++i) {
            const QString step = QString::fromLocal8Bit(argv[i]);
            const QString verb = step.section(QLatin1Char(':'), 0, 0);
            const QString value = step.section(QLatin1Char(':'), 1);
            if (verb == QLatin1String("sleep")) {
                std::this_thread::sleep_for(std::chrono::milliseconds(value.toInt()));
            } else if (verb == QLatin1String("add") || verb == QLatin1String("del")) {
                PrintEvent("step", QString::number(changeIndex++));
                if (!RunIp({QStringLiteral("addr"), verb, value, QStringLiteral("dev"), QStringLiteral("lo")}))
                    Fail(2, "ip addr failed");
            } else {
                Fail(2, "unknown step");
            }
        }
        QMetaObject::invokeMethod(&app, &QCoreApplication::quit, Qt::QueuedConnection);
    });
    const int code = QCoreApplication::exec();
    steps.join();
    std::fflush(stdout);
    return code;
}
