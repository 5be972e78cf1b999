/*
 * Checks that the kiosk window goes to the configured monitor, falls back to the primary one while
 * that monitor is gone, and returns when it comes back. Set-up divides one wide X screen into the
 * monitors LEFT and RIGHT with xrandr, and the tests remove and add RIGHT to imitate unplugging.
 * Qt hears of such changes through events, so each change is followed by a wait.
 */
#include "kiosk/ScreenChooser.h"
#include "KioskTestSupport.h"

#include <QProcess>
#include <QScreen>

namespace {

// Two monitors side by side on one wide X screen (RandR monitors), as a panel PC with a second display has.
bool Xrandr(const QStringList &args)
{
    // A tool that cannot be started or crashes gives a negative code, so that counts as failure
    // too.
    return QProcess::execute(QStringLiteral("xrandr"), args) == 0;
}

QScreen *ScreenNamed(const QString &name)
{
    for (QScreen *screen : QGuiApplication::screens()) {
        if (screen->name() == name)
            return screen;
    }
    return nullptr;
}

// These must agree with the --setmonitor strings below: 1024/270x768/203+1280+0 is 1024x768 pixels
// at x 1280. Together they need 1280 + 1024 = 2304 pixels of width.
const QRect Left(0, 0, 1280, 800);
const QRect Right(1280, 0, 1024, 768);

class ScreenChooserTest : public KioskTestBase {
  protected:
    void SetUp() override
    {
        KioskTestBase::SetUp();
        if (QGuiApplication::primaryScreen()->geometry().width() < Left.width() + Right.width())
            GTEST_SKIP() << "needs an X screen two monitors wide (run-x11 --screen 2304x800x24)";
        ASSERT_TRUE(Xrandr({"--setmonitor", "LEFT", "1280/338x800/211+0+0", "none"}));
        ASSERT_TRUE(Xrandr({"--setmonitor", "RIGHT", "1024/270x768/203+1280+0", "none"}));
        ASSERT_TRUE(WaitFor([] { return ScreenNamed("LEFT") && ScreenNamed("RIGHT"); }, 5000))
            << QGuiApplication::screens().size();
    }

    // The monitors live in the X server and would outlast this program, leaving the next test a
    // primary screen that may be too narrow.
    void TearDown() override
    {
        Xrandr({"--delmonitor", "LEFT"});
        Xrandr({"--delmonitor", "RIGHT"});
    }
};

TEST_F(ScreenChooserTest, FullScreenOnTheNamedMonitorThenThePrimaryWhileItIsGone)
{
    // Written in lower case on purpose: the monitor is called RIGHT, and the match must ignore
    // case.
    mgr->Config = ParseConfigFlags("Screen=right\n");
    Open(false);
    window->ToggleFullScreen();
    ASSERT_TRUE(WaitFor([&] { return window->geometry() == Right; }, 5000))
        << window->geometry().x() << "," << window->geometry().width();

    ASSERT_TRUE(Xrandr({"--delmonitor", "RIGHT"}));
    ASSERT_TRUE(WaitFor([&] { return window->geometry() == QGuiApplication::primaryScreen()->geometry(); }, 5000))
        << window->geometry().x() << "," << window->geometry().width();
    EXPECT_NE(window->geometry(), Right);

    ASSERT_TRUE(Xrandr({"--setmonitor", "RIGHT", "1024/270x768/203+1280+0", "none"}));
    EXPECT_TRUE(WaitFor([&] { return window->geometry() == Right; }, 5000))
        << window->geometry().x() << "," << window->geometry().width();
    EXPECT_TRUE(window->IsFullScreen());
}

TEST_F(ScreenChooserTest, ChosenByNumberOrName)
{
    QWidget window;
    TScreenChooser byNumber(window, QStringLiteral("1"));
    // Numbers count from 0, so "1" is the second screen; value() gives null instead of failing if
    // there is none.
    EXPECT_EQ(byNumber.Chosen(), QGuiApplication::screens().value(1));
    TScreenChooser byName(window, QStringLiteral("left"));
    EXPECT_EQ(byName.Chosen(), ScreenNamed("LEFT"));
    TScreenChooser missing(window, QStringLiteral("HDMI-9"));
    EXPECT_EQ(missing.Chosen(), nullptr);
}

} // namespace
