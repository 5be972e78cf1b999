/*
 * Tests that address changes lead to one delayed notice per burst, and that the notifier starts,
 * stops and fails in an orderly way. The timing test runs a probe program in a private network
 * namespace, where it may change addresses without touching the machine, and judges the times in
 * the transcript it prints. The other tests use the notifier in this process and change no
 * address. The fixture skips its tests where such namespaces cannot be made.
 */
#include "common/NetChangeNotifier.h"
#include "common/DebugPrint.h"

#include <QProcess>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <unistd.h>

#include <memory>
#include <vector>

namespace {

// Handed to the probe as the notifier's delay and used again as the bound for the measured times.
constexpr int delayMs = 300;
// Long enough for one delayed notice on a busy machine, so that a notice is never counted in the wrong window.
constexpr int settleMs = 1500;

// What netchange_probe printed: when each change began and when each notice came, in milliseconds.
struct ProbeTranscript {
    // Holds one entry per add or del step, in order; sleep steps print nothing and take no index.
    std::vector<long long> changeStarts;
    std::vector<long long> notices;
    size_t echoes = 0; // the notices a second listener heard

    // Notices at or after from and before to.
    std::vector<long long> NoticesBetween(long long from, long long to) const
    {
        // The half-open range lets neighbouring windows share a border without counting a notice
        // twice.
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
        // A trial run of a command that does nothing: if it fails, the probe could not run either,
        // and the test is skipped rather than failed.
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
        // Option -r maps the current user to root inside the new user namespace and -n adds a
        // network namespace, so the probe can run ip without real privileges.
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
            // "step 1 3020" has its time in field 2 and "notice 3330" in field 1. value() answers
            // an empty string for a field that is not there, so the empty piece after the last
            // line break matches no branch.
            const QStringList fields = line.split(QLatin1Char(' '));
            if (fields.value(0) == QLatin1String("ready"))
                ready = true;
            else if (fields.value(0) == QLatin1String("step"))
                transcript.changeStarts.push_back(fields.value(2).toLongLong());
            else if (fields.value(0) == QLatin1String("notice"))
                transcript.notices.push_back(fields.value(1).toLongLong());
            else if (fields.value(0) == QLatin1String("echo"))
                ++transcript.echoes;
        }
        EXPECT_TRUE(ready) << "the notifier never listened: " << errors.toStdString();
        return transcript;
    }
};

TEST_F(NetChangeNotifierInNamespace, OneNoticeAfterTheDelayPerBurstOfChanges)
{
    const QString wait = QStringLiteral("sleep:%1").arg(settleMs);
    // Four changes come out of these steps: index 0 is the single add, 1 and 2 are the quick pair,
    // and 3 is the removal. The sleeps between them let the notice of one group arrive before the
    // next group starts.
    const ProbeTranscript t =
        RunProbe({QStringLiteral("sleep:%1").arg(settleMs), // nothing changes yet
                  QStringLiteral("add:192.0.2.1/24"), wait, QStringLiteral("add:192.0.2.2/24"),
                  QStringLiteral("add:192.0.2.3/24"), wait, QStringLiteral("del:192.0.2.1/24"), wait});
    ASSERT_EQ(t.changeStarts.size(), 4u);
    const long long single = t.changeStarts[0];
    const long long burst = t.changeStarts[1];
    const long long later = t.changeStarts[3];
    // If ip ran so slowly that the pair lay further apart than the delay, two notices would be
    // right and the counts below would mean nothing.
    ASSERT_LT(t.changeStarts[2] - burst, delayMs) << "the two quick changes were not within the delay";

    EXPECT_TRUE(t.NoticesBetween(0, single).empty()) << "a notice came before anything changed";
    // With changes at 1510, 3020, 3030 and 4540 ms the windows are 1510 to 3020, 3020 to 4540 and
    // 4540 to 6040, and one notice is due in each.
    for (const auto &[from, to] :
         {std::pair{single, burst}, std::pair{burst, later}, std::pair{later, later + settleMs}}) {
        const auto notices = t.NoticesBetween(from, to);
        ASSERT_EQ(notices.size(), 1u) << "notices after the change at " << from << " ms";
        // The probe prints a step's time before it runs ip, so the time ip takes lengthens this
        // distance and never shortens it.
        EXPECT_GE(notices[0] - from, delayMs) << "the notice did not wait for the delay";
    }
    // The total also catches a notice that came after the last window closed.
    EXPECT_EQ(t.notices.size(), 3u);
    EXPECT_EQ(t.echoes, t.notices.size()) << "the second listener did not hear every notice";
}

TEST(NetChangeNotifier, ListensOnceStartedAndStopsWithItsOwner)
{
    auto notifier = std::make_unique<TNetChangeNotifier>(10);
    EXPECT_TRUE(notifier->Start());
    EXPECT_TRUE(notifier->Start()) << "a second start answers as the first";
    notifier.reset();             // returns only once its thread has ended
    TNetChangeNotifier never(10); // one that never started ends as well
}

TEST(NetChangeNotifier, SaysWhyWhenItCannotListen)
{
    QStringList printed;
    SetDebugPrintSink([&](const QString &line) { printed << line; });
    // Begins as true, so the check below passes only when Start() has really answered false.
    bool started = true;
    {
        // No descriptor left for the process, so the change socket cannot be made.
        const int lowestFree = dup(0);
        // dup() answers the lowest free number, and closing it makes that number the next one to
        // be given out.
        ASSERT_GE(lowestFree, 0);
        close(lowestFree);
        rlimit saved{};
        ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &saved), 0);
        rlimit none = saved;
        // Descriptors must be below the limit: if 5 is the lowest free one, a limit of 5 leaves
        // only 0 to 4, which are all in use. The hard limit stays as it was, so the soft one can
        // be raised again without privileges.
        none.rlim_cur = rlim_t(lowestFree);
        ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &none), 0);
        TNetChangeNotifier notifier(10);
        started = notifier.Start();
        // Raised again before the checks, so that whatever runs after this point can open files.
        setrlimit(RLIMIT_NOFILE, &saved);
    }
    SetDebugPrintSink({});
    EXPECT_FALSE(started);
    // One failed start must print exactly one line, neither silence nor a repeat.
    ASSERT_EQ(printed.size(), 1);
    EXPECT_TRUE(printed[0].startsWith(QStringLiteral("NetChangeLoop: cannot listen"))) << printed[0].toStdString();
}

} // namespace
