// The hall page in Debian's chromium, headless, as an operator opens it from the broker's WebSocket listener: three
// real runners, each with a program folder, a data file and a stand-in service of its own, among 200 simulated panels
// whose retained online and status this test publishes.
#include "ChromeDriver.h"
#include "CurlClient.h"
#include "FakeCloudProcess.h"
#include "FleetTestSupport.h"
#include "MosquittoBroker.h"
#include "RunnerProcess.h"
#include "fleet/FleetProtocol.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace {

// The texts in the first test are tied to these two numbers: 200 + 3 gives its "203 panels", so a
// change here needs new counts there.
constexpr int Runners = 3;
constexpr int SimulatedPanels = 200;
// How late the page may show what the broker has: every tile after the page's request, a change after the status.
constexpr qint64 ShowMs = 2000;

// The index counts from 0 and the name from 1: runner 0 is hall-run-1, which some scripts below
// spell out.
TFleetTopics RunnerTopics(int index)
{
    return {QStringLiteral("quvdesk"), QStringLiteral("hall-run-%1").arg(index + 1)};
}

// Text that is not a JSON object, or has no state, gives an empty string, which equals none of the
// expected states.
QString StateOf(const QByteArray &status)
{
    return QJsonDocument::fromJson(status).object().value(QStringLiteral("state")).toString();
}

// What the tests share: starting three runners costs more than all the checks together.
struct Hall {
    // The first member, so the last destroyed: the runners, the browser and the watcher end while
    // their broker still runs.
    MosquittoBroker broker{{.HttpDir = QStringLiteral(QUV_HALL_DIR)}};
    std::unique_ptr<TopicWatcher> watcher;
    // clouds[i] serves runners[i]. Declared before the runners, so that each service outlives its
    // runner at the end.
    std::vector<std::unique_ptr<FakeCloudProcess>> clouds;
    std::vector<std::unique_ptr<TRunnerProcess>> runners;
    std::unique_ptr<TChromeDriver> chrome;
    std::map<QString, QString> expected; // every panel's state, as its tile must show it; "a|b": either
    QString skip;
    QString failure;

    // A skip or a failure has to be reported inside each test, so the constructor only records the
    // reason and stops; SetUp turns it into the result.
    Hall()
    {
        if (qEnvironmentVariableIsSet("QUV_NO_NETNS")) {
            skip = QStringLiteral("Debian 12's Mosquitto binds its WebSocket listener to every address: this test "
                                  "runs only in a private network namespace (%1)")
                       .arg(qEnvironmentVariable("QUV_NO_NETNS"));
            return;
        }
        chrome = std::make_unique<TChromeDriver>();
        skip = broker.Problem().isEmpty() ? chrome->Problem() : broker.Problem();
        if (!skip.isEmpty())
            return;
        // Subscribed before anything is published, so it sees each message from the start and can
        // count them.
        watcher = std::make_unique<TopicWatcher>(broker.Url(), QStringList{QStringLiteral("quvdesk/#")});
        if (!watcher->WaitConnected()) {
            failure = QStringLiteral("the test's client did not connect to the broker");
            return;
        }
        PublishSimulatedPanels();
        StartRunners();
    }

    // A tenth waiting with an error, a tenth gone (their will said "0"), the rest shown.
    void PublishSimulatedPanels()
    {
        for (int i = 0; i < SimulatedPanels; ++i) {
            // Padded to three digits: 7 becomes hall-sim-007.
            const QString id = QStringLiteral("hall-sim-%1").arg(i, 3, 10, QLatin1Char('0'));
            TPanelStatus status = ShownStatus();
            status.ItemName = QStringLiteral("看板 %1").arg(i);
            status.Groups = {QStringLiteral("line%1").arg(i % 4)};
            // Matches 3, 13, ... 193, which is 20 panels. Remainder 7 below gives another 20, and
            // 160 are left as shown.
            if (i % 10 == 3) {
                status.State = QStringLiteral("waiting");
                status.Error = QStringLiteral("无法连接服务器（#12029）");
            }
            const bool gone = i % 10 == 7;
            // A gone panel still gets a retained status that says shown, so the page passes only
            // if the online "0" wins over it.
            watcher->Publish(QStringLiteral("quvdesk/%1/status").arg(id), StatusJson(status), true);
            watcher->Publish(QStringLiteral("quvdesk/%1/online").arg(id), gone ? "0" : "1", true);
            expected[id] = gone ? QStringLiteral("offline") : status.State;
        }
        // The watcher gets each message back from the broker, so 400 received (200 panels, two
        // each) means that the broker has taken them all.
        if (!WaitFor([&] { return watcher->Count() >= size_t(2 * SimulatedPanels); }, 30000))
            failure = QStringLiteral("the broker did not take the simulated panels' messages");
    }

    void StartRunners()
    {
        // All runners are started before the second loop waits for any, so their slow starts
        // overlap.
        for (int i = 0; i < Runners; ++i) {
            clouds.push_back(std::make_unique<FakeCloudProcess>(QStringLiteral(FAKECLOUD_ACCOUNTS)));
            if (!clouds.back()->Started()) {
                failure = QStringLiteral("the stand-in did not start: ") + clouds.back()->ErrorOutput();
                return;
            }
            const QByteArray config =
                QStringLiteral("MqttUrl=%1\nPanelId=%2\n").arg(broker.Url(), RunnerTopics(i).Panel).toUtf8();
            runners.push_back(std::make_unique<TRunnerProcess>(clouds.back()->HttpBase(), config));
            expected[RunnerTopics(i).Panel] = QStringLiteral("shown");
        }
        for (int i = 0; i < Runners; ++i) {
            // The state is read from the status messages the runner itself sends through the
            // broker, so this also proves its connection.
            if (!WaitFor([&] { return LatestState(i) == QStringLiteral("shown"); }, 90000)) {
                failure = QStringLiteral("runner %1 did not show its page: %2 (%3)")
                              .arg(RunnerTopics(i).Panel, LatestState(i), runners[size_t(i)]->Ending());
                return;
            }
        }
    }

    // The newest status the watcher has seen, or an empty string before the first.
    QString LatestState(int runner) const
    {
        const auto statuses = watcher->On(RunnerTopics(runner).Status());
        return statuses.empty() ? QString() : StateOf(statuses.back().Payload);
    }
};

Hall *hall = nullptr;

class HallChromiumTest : public ::testing::Test {
  protected:
    // One Hall serves the whole suite, so what a test does to a service or a runner stays for the
    // tests after it. Such a test has to update hall->expected, which OpenHall reads afresh as its
    // default argument at each call.
    static void SetUpTestSuite() { hall = new Hall; }
    static void TearDownTestSuite()
    {
        delete hall;
        hall = nullptr;
    }

    void SetUp() override
    {
        // Skip comes first: on a machine that cannot run the hall nothing was started that could
        // be judged.
        if (!hall->skip.isEmpty())
            GTEST_SKIP() << hall->skip.toStdString();
        ASSERT_TRUE(hall->failure.isEmpty()) << hall->failure.toStdString();
    }

    // Opens the hall of that topic root as an operator does and waits until there is a tile for each panel, showing
    // its state; the milliseconds from the page's request, or nothing after 30 s.
    std::optional<qint64> OpenHall(const QString &root = QStringLiteral("quvdesk"),
                                   const std::map<QString, QString> &states = hall->expected)
    {
        QJsonObject expected;
        for (const auto &[panel, state] : states)
            expected.insert(panel, state);
        // The script returns an empty string when the page is complete, else what is wrong first,
        // for the failure text. An expected "waiting|recovering" is split at the bar and either
        // state passes. The second arg() also scans the JSON put in by the first, so panel names
        // and states must not contain a percent sign followed by a digit.
        const QString complete =
            QStringLiteral("const expected = %1;"
                           "const tiles = document.querySelectorAll('#tiles .tile');"
                           "if (tiles.length !== %2) return `${tiles.length} tiles`;"
                           "const wrong = [...tiles].filter((t) => !(expected[t.dataset.panel] || '').split('|')"
                           ".includes(t.querySelector('.state').textContent));"
                           "return wrong.length ? `${wrong[0].dataset.panel} is ${wrong[0].className}` : '';")
                .arg(QString::fromUtf8(QJsonDocument(expected).toJson(QJsonDocument::Compact)))
                .arg(states.size());
        // Started before the page is requested, so the result includes loading the page, its
        // connection to the broker and the drawing.
        QElapsedTimer since;
        since.start();
        // EXPECT and not ASSERT, since ASSERT can only be used in a function that returns void.
        EXPECT_TRUE(hall->chrome->Open(hall->broker.HttpUrl() + QStringLiteral("/index.html?broker=") +
                                       hall->broker.WebSocketUrl() + QStringLiteral("/mqtt&root=") + root))
            << hall->chrome->LastError().toStdString();
        QString missing;
        // A result that is not a string, as when the script gave none, becomes "?" and so counts
        // as not complete yet; an empty default would pass for success.
        if (!WaitFor([&] { return (missing = hall->chrome->Run(complete).toString(QStringLiteral("?"))).isEmpty(); },
                     30000)) {
            ADD_FAILURE() << "the hall is not complete after 30 s: " << missing.toStdString() << " "
                          << hall->chrome->LastError().toStdString();
            return std::nullopt;
        }
        return since.elapsed();
    }

    QString TileState(int runner)
    {
        return hall->chrome
            ->Run(QStringLiteral("const e = document.querySelector('.tile[data-panel=\"%1\"] .state');"
                                 "return e ? e.textContent : '<none>';")
                      .arg(RunnerTopics(runner).Panel))
            .toString();
    }

    bool ClickReload(int runner)
    {
        return hall->chrome->Click(
            QStringLiteral(".tile[data-panel=\"%1\"] button[data-cmd=reload]").arg(RunnerTopics(runner).Panel));
    }

    // Waits until the broker has said it (seen by the test's own client) and the runner's tile shows it; how much
    // later the tile did, in milliseconds, or nothing when either did not come within the time limit.
    std::optional<qint64> TileLag(int runner, const std::function<bool()> &brokerSays, const QString &state,
                                  int timeoutMs)
    {
        // Both conditions are polled in one loop and each keeps the time it was first seen. The
        // broker seen at 1200 ms and the tile at 1450 ms give 250. A tile seen in an earlier round
        // than the broker's message gives a negative lag, which passes the upper limit.
        QElapsedTimer clock;
        clock.start();
        std::optional<qint64> said;
        std::optional<qint64> shown;
        WaitFor(
            [&] {
                if (!said && brokerSays())
                    said = clock.elapsed();
                if (!shown && TileState(runner) == state)
                    shown = clock.elapsed();
                return said && shown;
            },
            timeoutMs);
        // Both are checked before returning, so the output tells whether the broker, the tile or
        // both failed to change.
        EXPECT_TRUE(said) << RunnerTopics(runner).Panel.toStdString() << ": the broker never said "
                          << state.toStdString();
        EXPECT_TRUE(shown) << RunnerTopics(runner).Panel.toStdString()
                           << "'s tile: " << TileState(runner).toStdString();
        if (!said || !shown)
            return std::nullopt;
        return *shown - *said;
    }
};

// Counts the hall as it was set up, so it has to run before the tests that end a service or a
// runner; gtest keeps the order of definition unless told to shuffle.
TEST_F(HallChromiumTest, EveryTileIsShownWithinTwoSecondsOfThePagesRequest)
{
    const std::optional<qint64> ms = OpenHall();
    ASSERT_TRUE(ms);
    std::printf("the hall of %zu panels in %lld ms\n", hall->expected.size(), *ms);
    // The picture is taken before the time is judged, so a slow but complete page still leaves one
    // to look at.
    if (qEnvironmentVariableIsSet("QUV_SCREENSHOT_DIR")) {
        QFile shot(qEnvironmentVariable("QUV_SCREENSHOT_DIR") + QStringLiteral("/hall-chromium.png"));
        EXPECT_TRUE(shot.open(QIODevice::WriteOnly) && shot.write(hall->chrome->Screenshot()) > 0);
    }
    EXPECT_LE(*ms, ShowMs);
    const QString counts =
        hall->chrome->Run(QStringLiteral("return document.getElementById('counts').textContent")).toString();
    EXPECT_TRUE(counts.startsWith(QStringLiteral("203 panels: "))) << counts.toStdString();
    // 163 is 160 simulated panels and the three runners; 20 wait with an error and 20 are offline.
    for (const char *count : {"163 shown", "20 waiting", "20 offline"})
        EXPECT_TRUE(counts.contains(QLatin1String(count))) << counts.toStdString();
}

TEST_F(HallChromiumTest, TheReloadButtonReloadsThatRunnersPage)
{
    ASSERT_TRUE(OpenHall());
    CurlClient http;
    // The page counts of two services are taken before the click, so that the checks can show both
    // that runner 0 loaded again and that its neighbour did not.
    const int pages = hall->clouds[0]->Requests(http, "/Gui");
    const int otherPages = hall->clouds[1]->Requests(http, "/Gui");
    const auto loads = [&] {
        // back() needs at least one status; the hall's setup ended only after each runner had sent
        // one.
        const auto statuses = hall->watcher->On(RunnerTopics(0).Status());
        return QJsonDocument::fromJson(statuses.back().Payload).object().value(QStringLiteral("loads")).toInt();
    };
    const int loadsBefore = loads();
    ASSERT_TRUE(ClickReload(0)) << hall->chrome->LastError().toStdString();
    EXPECT_TRUE(WaitFor([&] { return loads() > loadsBefore; }, 30000)) << "no new load in the runner's status";
    EXPECT_GT(hall->clouds[0]->Requests(http, "/Gui"), pages) << "the stand-in served no page";
    EXPECT_EQ(hall->clouds[1]->Requests(http, "/Gui"), otherPages) << "another runner reloaded";
    // The reply returns over the broker and may come after the new status, so it is waited for.
    EXPECT_TRUE(WaitFor([&] {
        return hall->chrome
                   ->Run(QStringLiteral("return document.querySelector('.tile[data-panel=\"hall-run-1\"] "
                                        ".reply').textContent"))
                   .toString() == QStringLiteral("reload (hall-run-1): ok");
    }));
}

TEST_F(HallChromiumTest, ARunnerWhoseServiceIsGoneTurnsWaitingWithinTwoSecondsOfItsStatus)
{
    ASSERT_TRUE(OpenHall());
    // Leaves an empty pointer at this index, so later tests must not use clouds[1].
    hall->clouds[1].reset(); // the stand-in ends: its port refuses
    // The runner finds out at its next load: the operator's reload from the page.
    ASSERT_TRUE(ClickReload(1)) << hall->chrome->LastError().toStdString();
    const std::optional<qint64> lag = TileLag(
        1, [] { return hall->LatestState(1) == QStringLiteral("waiting"); }, QStringLiteral("waiting"), 60000);
    // From now on it tries again now and then, recovering between its waits.
    hall->expected[RunnerTopics(1).Panel] = QStringLiteral("waiting|recovering");
    // Asserted only after hall->expected was changed, so that a failure here does not make later
    // tests expect the old state.
    ASSERT_TRUE(lag);
    std::printf("the tile turned waiting %lld ms after the status\n", *lag);
    EXPECT_LE(*lag, ShowMs);
    // The state alone is not enough: the operator must also see a reason on the tile.
    EXPECT_FALSE(hall->chrome
                     ->Run(QStringLiteral("return document.querySelector('.tile[data-panel=\"hall-run-2\"] .error')"
                                          ".textContent"))
                     .toString()
                     .isEmpty())
        << "no error on the tile";
}

TEST_F(HallChromiumTest, AKilledRunnerTurnsOffline)
{
    ASSERT_TRUE(OpenHall());
    const TFleetTopics topics = RunnerTopics(2);
    // The runner gets no chance to say that it leaves, so the "0" awaited below comes from its
    // will.
    hall->runners[2]->Kill();
    const std::optional<qint64> lag = TileLag(
        2,
        [&] {
            // The watcher keeps the whole history, so only the newest online message counts, not
            // the "1" from the start.
            const auto online = hall->watcher->On(topics.Online());
            return !online.empty() && online.back().Payload == "0";
        },
        QStringLiteral("offline"), 10000);
    // Set before the assertion, for the sake of the tests that follow.
    hall->expected[topics.Panel] = QStringLiteral("offline");
    ASSERT_TRUE(lag);
    std::printf("the tile turned offline %lld ms after the will\n", *lag);
    EXPECT_LE(*lag, ShowMs);
    EXPECT_EQ(TileState(0), QStringLiteral("shown")) << "another runner's tile changed";
}

// Ten times the hall: a page that drew every tile for each message would take many seconds.
TEST_F(HallChromiumTest, AHallOf2000PanelsIsShownWhole)
{
    std::map<QString, QString> states;
    // Its own topic root keeps these panels off the page of the other tests, and a client of its
    // own makes Count() cover only them.
    TopicWatcher publisher(hall->broker.Url(), {QStringLiteral("big/#")});
    ASSERT_TRUE(publisher.WaitConnected());
    for (int i = 0; i < 2000; ++i) {
        const TFleetTopics topics{QStringLiteral("big"), QStringLiteral("big-%1").arg(i, 4, 10, QLatin1Char('0'))};
        TPanelStatus status = ShownStatus();
        status.ItemName = QStringLiteral("看板 %1").arg(i);
        publisher.Publish(topics.Status(), StatusJson(status), true);
        publisher.Publish(topics.Online(), "1", true);
        states[topics.Panel] = QStringLiteral("shown");
    }
    // 2000 panels with two retained messages each. They fit the queue of 20000 that the broker's
    // config allows for a client.
    ASSERT_TRUE(WaitFor([&] { return publisher.Count() >= 4000; }, 30000));
    const std::optional<qint64> ms = OpenHall(QStringLiteral("big"), states);
    ASSERT_TRUE(ms);
    std::printf("the hall of 2000 panels in %lld ms\n", *ms);
    // A looser limit than ShowMs, since this page has about ten times the tiles to draw.
    EXPECT_LE(*ms, 10000);
    if (qEnvironmentVariableIsSet("QUV_SCREENSHOT_DIR")) {
        // Scrolls to a tile in the middle, so the picture also shows that tiles far below the
        // first screen are drawn.
        hall->chrome->Run(QStringLiteral("document.querySelector('.tile[data-panel=\"big-1000\"]').scrollIntoView()"));
        QFile shot(qEnvironmentVariable("QUV_SCREENSHOT_DIR") + QStringLiteral("/hall-chromium-2000.png"));
        EXPECT_TRUE(shot.open(QIODevice::WriteOnly) && shot.write(hall->chrome->Screenshot()) > 0);
    }
}

} // namespace
