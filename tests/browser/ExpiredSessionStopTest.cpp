// The stop on the way to the expired-session page, and the page load it holds back meanwhile.
#include "browser/ExpiredSessionStop.h"
#include "WaitFor.h"
#include "items/Item.h"

#include <QCoreApplication>
#include <QUrl>

#include <gtest/gtest.h>

namespace {

const QUrl Expired(QStringLiteral("http://127.0.0.1:8080/wexerror?WexCode=8&from=gui"));
const QUrl Ordinary(QStringLiteral("http://127.0.0.1:8080/Gui?sid=1"));

class ExpiredSessionStopTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite()
    {
        static int argc = 1;
        static char name[] = "test";
        static char *argv[] = {name, nullptr};
        static QCoreApplication app(argc, argv);
    }

    // A Lumiface project that keeps its login, shown.
    void SetUp() override
    {
        item.Type = ItemTypeLumiface;
        item.AutoKeepLog = true;
        stop.Watch(&item);
        QObject::connect(&stop, &TExpiredSessionStop::SessionExpired, [this] { ++expired; });
        QObject::connect(&stop, &TExpiredSessionStop::HeldLoadDue, [this] { ++due; });
    }

    TpcItem item;
    TExpiredSessionStop stop{50};
    int expired = 0; // SessionExpired signals
    int due = 0;     // HeldLoadDue signals
};

struct WatchCase {
    const char *name;
    qint32 type;
    bool autoKeepLog;
    bool shown;
    bool stopped;
};

class StoppedItems : public ExpiredSessionStopTest, public ::testing::WithParamInterface<WatchCase> {};

// Only an item that keeps its login is stopped, and only on its way to the expired-session page.
TEST_P(StoppedItems, OnlyAShownProjectThatKeepsItsLogin)
{
    const WatchCase &c = GetParam();
    item.Type = c.type;
    item.AutoKeepLog = c.autoKeepLog;
    stop.Watch(c.shown ? &item : nullptr);
    EXPECT_FALSE(stop.Stops(Ordinary, true));
    EXPECT_EQ(stop.Stops(Expired, true), c.stopped);
    stop.UrlChanged(Expired);
    EXPECT_EQ(expired, c.stopped ? 2 : 0);
    EXPECT_EQ(stop.HoldsLoad(), c.stopped);
}

INSTANTIATE_TEST_SUITE_P(Cases, StoppedItems,
                         ::testing::Values(WatchCase{"KeepsLogin", ItemTypeLumiface, true, true, true},
                                           WatchCase{"NoAutoKeepLog", ItemTypeLumiface, false, true, false},
                                           WatchCase{"Device", ItemTypeDevice, true, true, false},
                                           WatchCase{"Group", ItemTypeGroup, true, true, false},
                                           WatchCase{"Closed", ItemTypeLumiface, true, false, false}),
                         [](const auto &info) { return std::string(info.param.name); });

// The stopped load's end releases the held load once and is no end of the page; a start is not an end.
TEST_F(ExpiredSessionStopTest, TheStoppedLoadsEndReleasesTheHeldLoadOnce)
{
    ASSERT_TRUE(stop.Stops(Expired, true));
    EXPECT_TRUE(stop.HoldsLoad());
    EXPECT_FALSE(stop.TakesLoadEnd(true));
    EXPECT_EQ(due, 0);
    EXPECT_TRUE(stop.TakesLoadEnd(false));
    EXPECT_EQ(due, 1);
    EXPECT_FALSE(stop.TakesLoadEnd(false)); // the next end is the page's own
    EXPECT_FALSE(stop.HoldsLoad());
    Pump(100); // the stop's wait ended with it
    EXPECT_EQ(due, 1);
}

// Without a held load the stopped load's end is still taken, and nothing is due.
TEST_F(ExpiredSessionStopTest, AnEndWithoutAHeldLoadReleasesNothing)
{
    ASSERT_TRUE(stop.Stops(Expired, true));
    EXPECT_TRUE(stop.TakesLoadEnd(false));
    EXPECT_EQ(due, 0);
}

// A sub-frame's way there expires the session but holds no load of the main frame.
TEST_F(ExpiredSessionStopTest, ASubFrameIsStoppedWithoutHoldingTheMainFrame)
{
    EXPECT_TRUE(stop.Stops(Expired, false));
    EXPECT_EQ(expired, 1);
    EXPECT_FALSE(stop.HoldsLoad());
    EXPECT_FALSE(stop.TakesLoadEnd(false));
}

// Should the engine never report the stopped load's end, the held load goes after the wait all the same.
TEST_F(ExpiredSessionStopTest, AHeldLoadGoesAfterTheWaitWhenNoEndIsReported)
{
    ASSERT_TRUE(stop.Stops(Expired, true));
    ASSERT_TRUE(stop.HoldsLoad());
    EXPECT_TRUE(WaitFor([&] { return due == 1; }, 2000));
    EXPECT_FALSE(stop.HoldsLoad());
    EXPECT_FALSE(stop.TakesLoadEnd(false));
}

// A new page has nothing to wait for: the held load is dropped, the wait too.
TEST_F(ExpiredSessionStopTest, ResetDropsTheHeldLoad)
{
    ASSERT_TRUE(stop.Stops(Expired, true));
    ASSERT_TRUE(stop.HoldsLoad());
    stop.Reset();
    EXPECT_FALSE(stop.HoldsLoad());
    EXPECT_FALSE(stop.TakesLoadEnd(false));
    Pump(100);
    EXPECT_EQ(due, 0);
}

} // namespace
