// Re-login cycles against plain reloads in one browser window, and whether memory grows with the cycles.
#include "Application.h"
#include "BrowserWindow.h"
#include "CurlClient.h"
#include "FakeCloudProcess.h"
#include "ItemManager.h"
#include "PageSupervisor.h"
#include "RuntimeSetup.h"
#include "WindowSupervision.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QThread>
#include <QWebEnginePage>
#include <QWebEngineView>

#include <cstdio>
#include <functional>
#include <unistd.h>

namespace {

constexpr int Cycles = 1000;

// Runs the event loop until condition holds; false after a minute.
bool WaitFor(const std::function<bool()> &condition)
{
    QElapsedTimer timer;
    timer.start();
    while (!condition()) {
        if (timer.elapsed() > 60000)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

qint64 TreePssKiB(qint64 root)
{
    qint64 total = 0;
    std::vector<qint64> tree{root};
    for (size_t i = 0; i < tree.size(); ++i) {
        QFile children(QStringLiteral("/proc/%1/task/%1/children").arg(tree[i]));
        if (children.open(QIODevice::ReadOnly))
            for (const QByteArray &pid : children.readAll().split(' '))
                if (!pid.trimmed().isEmpty())
                    tree.push_back(pid.trimmed().toLongLong());
        QFile rollup(QStringLiteral("/proc/%1/smaps_rollup").arg(tree[i]));
        if (rollup.open(QIODevice::ReadOnly))
            for (const QByteArray &line : rollup.readAll().split('\n'))
                if (line.startsWith("Pss:"))
                    total += line.mid(4).trimmed().split(' ').first().toLongLong();
    }
    return total;
}

} // namespace

int main(int argc, char *argv[])
{
    if (!PrepareBrowserRuntime())
        return 1;
    TQuvApplication app(argc, argv);
    FakeCloudProcess cloud(QStringLiteral(FAKECLOUD_ACCOUNTS));
    if (!cloud.Started()) {
        std::fprintf(stderr, "bench_relogin: the stand-in service did not start\n");
        return 1;
    }
    CurlClient admin;
    TpcMgr mgr(QString{});
    auto item = std::make_unique<TpcItem>();
    item->Name = QStringLiteral("bench");
    item->RegName = QStringLiteral("演示项目");
    item->RegPass = QStringLiteral("密码1");
    item->Type = ItemTypeLumiface;
    item->AutoKeepLog = true;
    item->CustGUIServer = cloud.HttpBase();
    mgr.Add(std::move(item));

    TfrmChrom window(&mgr);
    TPageSupervisor supervisor(window, mgr.Logins, TSupervisorOptions{}); // logs in again, as in the runner
    SuperviseWindow(window, supervisor);
    int fits = 0; // probe replies: each load ends in one fit
    QObject::connect(&window, &TfrmChrom::Cef1JSRet, [&](const QString &text) {
        if (text.startsWith(QLatin1Char('{')))
            ++fits;
    });
    int loads = 0;          // main-frame load ends
    int fitsAtLastLoad = 0; // probe replies counted when the last load ended
    QString lastLoadedUrl;
    QObject::connect(&window, &TfrmChrom::PageLoaded, [&](bool) {
        ++loads;
        fitsAtLastLoad = fits;
        lastLoadedUrl = window.Browser()->url().toString();
    });
    // The page at url has loaded and been fitted since.
    const auto fitted = [&](const QString &url) { return lastLoadedUrl == url && fits > fitsAtLastLoad; };
    window.show();
    if (!mgr.RunItem(0, window) || !WaitFor([&] { return fits > 0; })) {
        std::fprintf(stderr, "bench_relogin: the page did not show\n");
        return 1;
    }

    // One plain reload: the page loads again and is refitted.
    const auto reload = [&] {
        const int before = loads;
        window.ReloadIgnoringCache();
        return WaitFor([&] { return loads > before && fitted(mgr.Item(0)->PageURL()); });
    };
    // One re-login cycle: the session expires, the reload meets the error page, the window logs in again,
    // loads the new session's page and refits it.
    const auto relogin = [&] {
        const QString before = mgr.Item(0)->SessionID();
        admin.Get(cloud.HttpBase() + QStringLiteral("/admin/expire-all"));
        window.ReloadIgnoringCache();
        return WaitFor([&] { return mgr.Item(0)->SessionID() != before && fitted(mgr.Item(0)->PageURL()); });
    };

    for (int i = 0; i < 20; ++i) { // warm-up
        const bool reloaded = reload();
        if (!reloaded || !relogin()) {
            std::fprintf(stderr, "bench_relogin: warm-up round %d did not end (%s) at %s, last load %s\n", i,
                         reloaded ? "re-login" : "reload", qPrintable(window.Browser()->url().toString()),
                         qPrintable(lastLoadedUrl));
            return 1;
        }
    }

    QElapsedTimer timer;
    timer.start();
    for (int i = 0; i < Cycles; ++i) {
        if (!reload()) {
            std::fprintf(stderr, "bench_relogin: reload %d did not end\n", i);
            return 1;
        }
    }
    const double reloadMs = timer.nsecsElapsed() / 1e6 / Cycles;

    qint64 pssAfter100 = 0;
    timer.restart();
    for (int i = 1; i <= Cycles; ++i) {
        if (!relogin()) {
            std::fprintf(stderr, "bench_relogin: cycle %d did not end: %s at %s, last load %s\n", i,
                         qPrintable(StateName(supervisor.Status().State)),
                         qPrintable(window.Browser()->url().toString()), qPrintable(lastLoadedUrl));
            return 1;
        }
        if (i == 100)
            pssAfter100 = TreePssKiB(getpid());
    }
    const double cycleMs = timer.nsecsElapsed() / 1e6 / Cycles;
    const qint64 pssAfter1000 = TreePssKiB(getpid());

    std::printf("plain reload %.1f ms, re-login cycle %.1f ms (means of %d)\n", reloadMs, cycleMs, Cycles);
    std::printf("re-login cycle / plain reload: %.2f (goal < 1.3)\n", cycleMs / reloadMs);
    std::printf("PSS after 100 cycles %.0f MiB, after 1,000 %.0f MiB: %.3f (goal < 1.1)\n", pssAfter100 / 1024.0,
                pssAfter1000 / 1024.0, double(pssAfter1000) / double(pssAfter100));
    return 0;
}
