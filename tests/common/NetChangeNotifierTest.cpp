#include "common/NetChangeNotifier.h"
#include "common/DebugPrint.h"

#include <QProcess>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <vector>

namespace {

constexpr int delayMs = 300;
// Long enough for one delayed notice on a busy machine, so that a notice is never counted in the wrong window.
constexpr int settleMs = 1500;

// What netchange_probe printed: when each change began and when each notice came, in milliseconds.
struct ProbeTranscript {
    std::vector<long long> changeStarts;
    std::vector<long long> notices;

    // Notices at or after from and before to.
    std::vector<long long> NoticesBetween(long long from, long long to) const
    {
        std::vector<long long> found;
        for (long long t : notices)
            if (t >= from && t < to)
                found.push_back(t);
        return found;
    }
};

class NetChangeNotifierInNamespace : public testing::Test {
  protected:
    void SetUp() override
    {
        QProcess probe;
        probe.start(QStringLiteral("unshare"), {QStringLiteral("-rn"), QStringLiteral("true")});
        if (!probe.waitForFinished(10000) || probe.exitStatus() != QProcess::NormalExit || probe.exitCode() != 0)
            GTEST_SKIP() << "user and network namespaces are not available here (unshare -rn failed: "
                         << probe.readAllStandardError().trimmed().toStdString() << probe.errorString().toStdString()
                         << ")";
    }

    // Runs the probe in a private network namespace with the given steps and reads its transcript.
    static ProbeTranscript RunProbe(const QStringList &steps)
    {
        QProcess probe;
        probe.setProcessChannelMode(QProcess::SeparateChannels);
        probe.start(QStringLiteral("unshare"),
                    QStringList{QStringLiteral("-rn"), QStringLiteral(NETCHANGE_PROBE_PATH), QString::number(delayMs)} +
                        steps);
        const bool finished = probe.waitForFinished(60000);
        const QString errors = QString::fromUtf8(probe.readAllStandardError());
        EXPECT_TRUE(finished && probe.exitStatus() == QProcess::NormalExit && probe.exitCode() == 0)
            << "probe failed: " << errors.toStdString();
        ProbeTranscript transcript;
        bool ready = false;
        for (const QString &line : QString::fromUtf8(probe.readAllStandardOutput()).split(QLatin1Char('\n'))) {
            const QStringList fields = line.split(QLatin1Char(' '));
            if (fields.value(0) == QLatin1String("ready"))
                ready = true;
            else if (fields.value(0) == QLatin1String("step"))
                transcript.changeStarts.push_back(fields.value(2).toLongLong());
            else if (fields.value(0) == QLatin1String("notice"))
                transcript.notices.push_back(fields.value(1).toLongLong());
        }
        EXPECT_TRUE(ready) << "the notifier never listened: " << errors.toStdString();
        return transcript;
    }
};

TEST_F(NetChangeNotifierInNamespace, OneNoticeAfterTheDelayPerBurstOfChanges)
{
    const QString wait = QStringLiteral("sleep:%1").arg(settleMs);
    const ProbeTranscript t =
        RunProbe({QStringLiteral("sleep:%1").arg(settleMs), // nothing changes yet
                  QStringLiteral("add:192.0.2.1/24"), wait, QStringLiteral("add:192.0.2.2/24"),
                  QStringLiteral("add:192.0.2.3/24"), wait, QStringLiteral("del:192.0.2.1/24"), wait});
    ASSERT_EQ(t.changeStarts.size(), 4u);
    const long long single = t.changeStarts[0];
    const long long burst = t.changeStarts[1];
    const long long later = t.changeStarts[3];
    ASSERT_LT(t.changeStarts[2] - burst, delayMs) << "the two quick changes were not within the delay";

    EXPECT_TRUE(t.NoticesBetween(0, single).empty()) << "a notice came before anything changed";
    for (const auto &[from, to] :
         {std::pair{single, burst}, std::pair{burst, later}, std::pair{later, later + settleMs}}) {
        const auto notices = t.NoticesBetween(from, to);
        ASSERT_EQ(notices.size(), 1u) << "notices after the change at " << from << " ms";
        EXPECT_GE(notices[0] - from, delayMs) << "the notice did not wait for the delay";
    }
    EXPECT_EQ(t.notices.size(), 3u);
}

TEST(NetChangeNotifier, SignalsReadinessOnceListening)
{
    std::mutex mutex;
    std::condition_variable changed;
    bool ready = false;
    StartNetChangeNotify([] {}, 10,
                         [&] {
                             std::lock_guard lock(mutex);
                             ready = true;
                             changed.notify_all();
                         });
    std::unique_lock lock(mutex);
    EXPECT_TRUE(changed.wait_for(lock, std::chrono::seconds(10), [&] { return ready; }));
}

TEST(NetChangeNotifier, EndsWithADebugLineWhenItCannotListen)
{
    std::promise<QString> printed;
    std::once_flag first;
    SetDebugPrintSink([&](const QString &line) { std::call_once(first, [&] { printed.set_value(line); }); });
    std::atomic<bool> readyCalled{false};
    {
        // No descriptor left for the process, so the change socket cannot be made.
        const int lowestFree = dup(0);
        ASSERT_GE(lowestFree, 0);
        close(lowestFree);
        rlimit saved{};
        ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &saved), 0);
        rlimit none = saved;
        none.rlim_cur = rlim_t(lowestFree);
        ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &none), 0);
        StartNetChangeNotify([] {}, 10, [&readyCalled] { readyCalled = true; });
        auto line = printed.get_future();
        const bool ended = line.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
        setrlimit(RLIMIT_NOFILE, &saved);
        SetDebugPrintSink({});
        ASSERT_TRUE(ended) << "no debug line from the notifier";
        EXPECT_TRUE(line.get().startsWith(QStringLiteral("NetChangeLoop: cannot listen")));
    }
    EXPECT_FALSE(readyCalled);
}

} // namespace
