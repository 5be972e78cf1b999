// Re-login cycles against plain reloads in the runner's window, and whether memory grows with the cycles.
#include "CurlClient.h"
#include "RunnerHarness.h"
#include "browser/Application.h"
#include "browser/RuntimeSetup.h"
#include "common/ProcessTree.h"

#include <QHash>
#include <QTemporaryDir>
#include <QWebEngineLoadingInfo>
#include <QWebEnginePage>
#include <QWebEngineView>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>

namespace {

// The page's events of the current cycle, printed when a cycle does not end.
class TEventTrace {
  public:
    void Clear()
    {
        m_lines.clear();
        m_marks.clear();
        m_clock.start();
    }
    void Add(const QString &line) { m_lines << QStringLiteral("%1 ms %2").arg(m_clock.elapsed(), 5).arg(line); }
    // Notes when a step of the cycle was first reached.
    void Mark(const char *step)
    {
        if (!m_marks.contains(step))
            m_marks.insert(step, m_clock.nsecsElapsed());
    }
    // True once the step was reached in this cycle.
    bool Reached(const char *step) const { return m_marks.contains(step); }
    // Notes when a step of the cycle was last reached.
    void MarkAgain(const char *step) { m_marks.insert(step, m_clock.nsecsElapsed()); }
    // Nanoseconds from the cycle's start to the step, or to now when it was not reached.
    qint64 At(const char *step) const { return m_marks.value(step, m_clock.nsecsElapsed()); }
    void Print() const
    {
        for (const QString &line : m_lines)
            std::fprintf(stderr, "  %s\n", qPrintable(line));
    }

  private:
    QStringList m_lines;
    QHash<QByteArray, qint64> m_marks;
    QElapsedTimer m_clock;
};

QString LoadStatusName(QWebEngineLoadingInfo::LoadStatus status)
{
    static const char *const names[] = {"started", "stopped", "succeeded", "failed"};
    return QLatin1String(names[std::clamp(int(status), 0, 3)]);
}

} // namespace

int main(int argc, char *argv[])
{
    if (!PrepareBrowserRuntime())
        return 1;
    TQuvApplication app(argc, argv);
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    // 1,000 cycles unless the first argument asks for another number (at least 100) for a quick look.
    const int Cycles = argc > 1 ? std::max(100, std::atoi(argv[1])) : 1000;
    TStandInService cloud;
    QTemporaryDir folder;
    if (!cloud.Start() || !WriteRunnerFolder(folder.path(), cloud.HttpBase(), {}))
        return 1;
    CurlClient admin;
    TRunnerInProcess runner(folder.path());
    TfrmChrom &window = runner.window;

    TEventTrace trace;
    int fits = 0; // probe replies: each load ends in one fit
    QObject::connect(&window, &TfrmChrom::Cef1JSRet, [&](const QString &text) {
        if (text.startsWith(QLatin1Char('{'))) {
            ++fits;
            trace.MarkAgain("fitted"); // the cycle's last fit is the one it waits for
        }
    });
    int loads = 0;          // main-frame load ends
    int fitsAtLastLoad = 0; // probe replies counted when the last load ended
    QString lastLoadedUrl;
    QObject::connect(&window, &TfrmChrom::PageLoaded, [&](bool ok) {
        ++loads;
        fitsAtLastLoad = fits;
        lastLoadedUrl = window.Browser()->url().toString();
        trace.Add(QStringLiteral("load end %1 %2").arg(ok).arg(lastLoadedUrl));
        if (ok)
            trace.Mark("load end");
    });
    QObject::connect(&window, &TfrmChrom::BrowserCreated, [&] {
        QObject::connect(
            window.Browser()->page(), &QWebEnginePage::loadingChanged, [&](const QWebEngineLoadingInfo &info) {
                trace.Add(QStringLiteral("loading %1 %2 (%3)")
                              .arg(LoadStatusName(info.status()), info.url().toString())
                              .arg(info.errorCode()));
                // The item's page with the session of the login just made; the reload that meets
                // the expired session starts the old session's page, which is the item's until then.
                if (info.status() == QWebEngineLoadingInfo::LoadStartedStatus && runner.mgr.Count() > 0 &&
                    trace.Reached("session expired") && info.url().toString() == runner.mgr.Item(0)->PageURL())
                    trace.Mark("item page loading");
            });
    });
    QObject::connect(&window, &TfrmChrom::SessionExpired, [&] {
        trace.Add(QStringLiteral("session expired"));
        trace.Mark("session expired");
    });
    // The page at url has loaded and been fitted since.
    const auto fitted = [&](const QString &url) { return lastLoadedUrl == url && fits > fitsAtLastLoad; };
    if (!WaitFor([&] { return runner.PageFitted(); }, 60000)) {
        std::fprintf(stderr, "bench_relogin: the page did not show\n");
        return 1;
    }
    TpcItem &item = *runner.mgr.Item(0);
    const auto failed = [&](const char *what, int cycle) {
        std::fprintf(stderr, "bench_relogin: %s %d did not end: %s at %s; its events:\n", what, cycle,
                     qPrintable(StateName(runner.State())), qPrintable(window.Browser()->url().toString()));
        trace.Print();
        return 1;
    };

    // One plain reload: the page loads again and is refitted.
    const auto reload = [&] {
        const int before = loads;
        trace.Clear();
        window.ReloadIgnoringCache();
        return WaitFor([&] { return loads > before && fitted(item.PageURL()); }, 60000);
    };
    // One re-login cycle: the session has expired (the admin request is the test's, outside the cycle's time),
    // the reload is stopped on its way to the expired-session page, the supervisor logs in again, loads the new
    // session's page and the window refits it.
    const auto relogin = [&] {
        const QString before = item.SessionID();
        admin.Get(cloud.HttpBase() + QStringLiteral("/admin/expire-all"));
        trace.Clear();
        window.ReloadIgnoringCache();
        return WaitFor(
            [&] {
                return item.SessionID() != before && fitted(item.PageURL()) &&
                       runner.State() == TSupervisorState::Shown;
            },
            60000);
    };

    for (int i = 0; i < 20; ++i) { // warm-up
        if (!reload())
            return failed("warm-up reload", i);
        if (!relogin())
            return failed("warm-up re-login", i);
    }

    // Reloads and re-login cycles take turns, so that a change in the machine's load falls on both alike; each is
    // timed from its reload to the fit that ends it.
    qint64 reloadNs = 0;
    qint64 cycleNs = 0;
    qint64 stopNs = 0;  // from the reload to the stopped expired-session address
    qint64 loginNs = 0; // from there to the new page's request: the login
    qint64 loadNs = 0;  // from there to the new page's load end; the fit follows
    qint64 pssAfter100 = 0;
    qint64 heapPssAfter100 = 0;
    for (int i = 1; i <= Cycles; ++i) {
        if (!reload())
            return failed("reload", i);
        reloadNs += trace.At("fitted");
        if (!relogin())
            return failed("re-login cycle", i);
        cycleNs += trace.At("fitted");
        stopNs += trace.At("session expired");
        loginNs += trace.At("item page loading") - trace.At("session expired");
        loadNs += trace.At("load end") - trace.At("item page loading");
        if (i == 100) {
            pssAfter100 = ProcessTreePssKiB(getpid());
            heapPssAfter100 = ProcessTreePssKiB(getpid(), "Pss_Anon") + ProcessTreePssKiB(getpid(), "Pss_Shmem");
        }
    }
    const double reloadMs = reloadNs / 1e6 / Cycles;
    const double cycleMs = cycleNs / 1e6 / Cycles;
    const qint64 pssAfter1000 = ProcessTreePssKiB(getpid());
    const qint64 heapPssAfter1000 = ProcessTreePssKiB(getpid(), "Pss_Anon") + ProcessTreePssKiB(getpid(), "Pss_Shmem");

    std::printf("plain reload %.1f ms, re-login cycle %.1f ms (means of %d)\n", reloadMs, cycleMs, Cycles);
    std::printf("re-login cycle: %.1f ms to the stopped expired-session address, %.1f ms login, %.1f ms load, "
                "%.1f ms fit\n",
                stopNs / 1e6 / Cycles, loginNs / 1e6 / Cycles, loadNs / 1e6 / Cycles,
                cycleMs - (stopNs + loginNs + loadNs) / 1e6 / Cycles);
    std::printf("re-login cycle / plain reload: %.2f (goal <= 1.3)\n", cycleMs / reloadMs);
    const double ratio = cycleMs / reloadMs;
    const double pssRatio = double(pssAfter1000) / double(pssAfter100);
    const double heapRatio = double(heapPssAfter1000) / double(heapPssAfter100);
    std::printf("PSS after 100 cycles %.0f MiB, after %d %.0f MiB: %.3f (goal <= 1.1)\n", pssAfter100 / 1024.0, Cycles,
                pssAfter1000 / 1024.0, pssRatio);
    // The libraries' share of PSS changes whenever another program maps them; the heaps do not.
    std::printf("of it anonymous and shared memory (the heaps) %.0f MiB, then %.0f MiB: %.3f\n",
                heapPssAfter100 / 1024.0, heapPssAfter1000 / 1024.0, heapRatio);
    std::printf("expired-session pages requested: %d (the re-login stops them before they load)\n",
                cloud.Process()->Requests(admin, "/wexerror"));
    return ratio <= 1.3 && pssRatio <= 1.1 ? 0 : 2;
}
