// QuvDeskRun in this process with a broker that answers, one that drops the connection's SYN, one that takes the
// connection and never answers it, and an unroutable address: the link's connection is made and ended on its own
// thread, so the login goes out and a closed window or a stop signal ends the program as soon as with the link off.
#include "FleetTestSupport.h"
#include "MosquittoBroker.h"
#include "RunnerHarness.h"
#include "ScriptedService.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <csignal>

namespace {

// How much later than with the link off the login may go out and the program may end.
constexpr qint64 SlackMs = 1000;

const char Page[] = "<html><head><title>end</title></head><body><h1>看板</h1>"
                    "<script>window.addEventListener('load', function () { fetch('/loaded'); });</script>"
                    "</body></html>";

// What one run of the runner took, in milliseconds.
struct TRunTimes {
    qint64 ToLogin = -1; // from the start until the login was seen at the service
    qint64 ToEnd = -1;   // from the close or the stop signal until the program returned
    int ExitCode = -1;
};

// Runs the runner on config until its page has loaded and the link has had a moment to try, then closes its window
// or sends it SIGTERM.
TRunTimes RunAndEnd(const QByteArray &config, bool bySignal)
{
    ScriptedService service;
    service.Reply("/login", "OK\r\nENDSESSION\r\n");
    service.Reply("/Gui", Page, 200, "text/html; charset=utf-8");
    service.Reply("/loaded", "");
    QTemporaryDir folder;
    if (!WriteRunnerFolder(folder.path(), service.Base(), config))
        return {};
    TRunTimes times;
    QElapsedTimer sinceStart;
    QElapsedTimer sinceEnd;
    QElapsedTimer sinceLoaded;
    QTimer watch;
    watch.setInterval(10);
    QObject::connect(&watch, &QTimer::timeout, [&] {
        if (times.ToLogin < 0 && service.Count("/login") > 0)
            times.ToLogin = sinceStart.elapsed();
        if (service.Count("/loaded") == 0)
            return;
        if (!sinceLoaded.isValid())
            sinceLoaded.start();
        if (sinceLoaded.elapsed() < 500)
            return;
        watch.stop();
        sinceEnd.start();
        if (bySignal) {
            std::raise(SIGTERM);
            return;
        }
        for (QWidget *widget : QApplication::topLevelWidgets())
            if (widget->inherits("TfrmChrom"))
                widget->close();
    });
    // A runner that never shows its page ends after the test's time limit rather than hanging it.
    QTimer::singleShot(60000, [] { QCoreApplication::exit(99); });
    watch.start();
    sinceStart.start();
    times.ExitCode = RunRunner(folder.path());
    times.ToEnd = sinceEnd.isValid() ? sinceEnd.elapsed() : -1;
    return times;
}

class RunnerFleetEndTest : public ::testing::Test {
  protected:
    void SetUp() override
    {
        if (!broker.Problem().isEmpty())
            GTEST_SKIP() << broker.Problem().toStdString();
        ASSERT_TRUE(dropsSyn.Listening() && neverAnswers.Listening());
    }

    MosquittoBroker broker;
    SilentListener dropsSyn{true};
    SilentListener neverAnswers{false};
};

TEST_F(RunnerFleetEndTest, NoBrokerHoldsUpTheLoginOrTheEnd)
{
    struct TCase {
        const char *Name;
        QString Url; // empty: the link is off
    };
    const std::vector<TCase> cases{
        {"link off", QString()},
        {"answering broker", broker.Url()},
        {"broker dropping the SYN", dropsSyn.Url()},
        {"broker never answering CONNECT", neverAnswers.Url()},
        {"unroutable address", QStringLiteral("mqtt://10.255.255.1:1883")},
    };
    for (const bool bySignal : {false, true}) {
        TRunTimes off;
        for (const TCase &c : cases) {
            SCOPED_TRACE(std::string(c.Name) + (bySignal ? ", SIGTERM" : ", window closed"));
            const QByteArray config =
                c.Url.isEmpty() ? QByteArray() : "MqttUrl=" + c.Url.toUtf8() + "\nPanelId=end-test\n";
            const TRunTimes times = RunAndEnd(config, bySignal);
            std::printf("%-32s %-14s login after %5lld ms, ended %4lld ms after the %s\n", c.Name,
                        bySignal ? "SIGTERM" : "window closed", times.ToLogin, times.ToEnd,
                        bySignal ? "signal" : "close");
            EXPECT_EQ(times.ExitCode, 0);
            ASSERT_GE(times.ToLogin, 0) << "no login";
            ASSERT_GE(times.ToEnd, 0) << "the page was not shown";
            if (c.Url.isEmpty()) {
                off = times;
                continue;
            }
            EXPECT_LT(times.ToLogin, off.ToLogin + SlackMs);
            EXPECT_LT(times.ToEnd, off.ToEnd + SlackMs);
        }
    }
}

} // namespace
