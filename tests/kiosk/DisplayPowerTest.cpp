// The display's power: the schedule, the fleet's modes and the waking touch against a recording switch and a clock of
// the test's own, then the runner's window on the display stack the test runs on: the schedule's end darkens it, the
// page's beacons go on, and the click that lights it again never reaches the page.
#include "kiosk/DisplayPower.h"
#include "KioskTestSupport.h"
#include "browser/BrowserWindow.h"
#include "kiosk/DisplayCover.h"
#include "kiosk/DisplayPowerWayland.h"
#include "kiosk/DisplayPowerX11.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QProcess>
#include <QWebEnginePage>
#include <QWebEngineView>

namespace {

// A switch that records what it was told.
class RecordingSwitch : public TDisplaySwitch {
  public:
    explicit RecordingSwitch(QStringList &calls) : m_calls(calls) {}
    QString Way() const override { return QStringLiteral("a recording"); }
    void SetOn(bool on) override { m_calls << (on ? QStringLiteral("on") : QStringLiteral("off")); }

  private:
    QStringList &m_calls;
};

// A widget that counts the input that reaches it.
class InputCounter : public QWidget {
  public:
    int presses = 0;
    int releases = 0;
    int keys = 0;

  protected:
    void mousePressEvent(QMouseEvent *) override { ++presses; }
    void mouseReleaseEvent(QMouseEvent *) override { ++releases; }
    void keyPressEvent(QKeyEvent *) override { ++keys; }
};

class DisplayPowerLogic : public ::testing::Test {
  protected:
    std::unique_ptr<TDisplayPower> Make(const char *schedule, std::chrono::milliseconds wake = std::chrono::minutes(5))
    {
        return std::make_unique<TDisplayPower>(
            schedule ? TDisplaySchedule::Parse(QString::fromLatin1(schedule)) : std::nullopt, wake,
            [this] { return std::make_unique<RecordingSwitch>(calls); }, [this] { return now; });
    }

    void Click(QWidget &target)
    {
        const QPointF at(5, 5);
        for (QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
            QMouseEvent event(type, at, target.mapToGlobal(at), Qt::LeftButton,
                              type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton, Qt::NoModifier);
            QApplication::sendEvent(&target, &event);
        }
        Pump(50); // the gesture's end is taken in the next turn
    }

    QDateTime now = QDateTime(QDate(2026, 12, 14), QTime(17, 59, 0)); // a Monday
    QStringList calls;
};

TEST_F(DisplayPowerLogic, FollowsTheScheduleAndTheFleetsModes)
{
    auto power = Make("Mo-Fr 08:00-18:00");
    EXPECT_TRUE(power->Lit());
    EXPECT_TRUE(calls.isEmpty()); // no way is chosen while the display stays on
    const struct {
        const char *step; // a wall time "HH:MM" on the Monday, or a command
        const char *state;
    } table[] = {
        {"18:00", "schedule-off"}, {"on", "on"}, {"auto", "schedule-off"}, {"off", "off"},           {"23:00", "off"},
        {"auto", "schedule-off"},  {"on", "on"}, {"off", "off"},           {"auto", "schedule-off"},
    };
    for (const auto &row : table) {
        const QString step = QString::fromLatin1(row.step);
        if (step.contains(QLatin1Char(':'))) {
            now.setTime(QTime::fromString(step, QStringLiteral("HH:mm")));
            power->Recheck();
        } else {
            EXPECT_TRUE(power->Command(step).isEmpty()) << row.step;
        }
        EXPECT_EQ(power->StateText(), QString::fromLatin1(row.state)) << row.step;
    }
    EXPECT_EQ(calls, (QStringList{"off", "on", "off", "on", "off"}));
    EXPECT_FALSE(power->Command(QStringLiteral("dim")).isEmpty());
    // The next morning the schedule lights it.
    now = QDateTime(QDate(2026, 12, 15), QTime(8, 0));
    power->Recheck();
    EXPECT_EQ(power->StateText(), QStringLiteral("on"));
}

TEST_F(DisplayPowerLogic, WithoutAScheduleItIsOnUntilCommanded)
{
    auto power = Make(nullptr);
    now = now.addDays(3);
    power->Recheck();
    EXPECT_EQ(power->StateText(), QStringLiteral("on"));
    EXPECT_TRUE(power->Command(QStringLiteral("off")).isEmpty());
    EXPECT_EQ(power->StateText(), QStringLiteral("off"));
    EXPECT_TRUE(power->Command(QStringLiteral("auto")).isEmpty());
    EXPECT_EQ(power->StateText(), QStringLiteral("on"));
}

TEST_F(DisplayPowerLogic, InputWhileDarkLightsTheDisplayForTheWakeTimeAndIsNotPassedOn)
{
    InputCounter page;
    page.resize(100, 100);
    page.show();
    auto power = Make("08:00-18:00", std::chrono::milliseconds(300));
    now.setTime(QTime(19, 0));
    power->Recheck();
    ASSERT_FALSE(power->Lit());
    Click(page);
    EXPECT_TRUE(power->Lit());
    EXPECT_EQ(page.presses + page.releases, 0); // neither half of the waking click
    Click(page);
    EXPECT_EQ(page.presses, 1); // once lit, the page has its input
    EXPECT_EQ(page.releases, 1);
    ASSERT_TRUE(WaitFor([&] { return !power->Lit(); }, 3000)); // the wake time ends
    EXPECT_EQ(power->StateText(), QStringLiteral("schedule-off"));
    // A key too, and its shortcut override.
    QKeyEvent override(QEvent::ShortcutOverride, Qt::Key_F11, Qt::NoModifier);
    override.ignore();
    QApplication::sendEvent(&page, &override);
    EXPECT_TRUE(override.isAccepted());
    QKeyEvent press(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, QStringLiteral("a"));
    QApplication::sendEvent(&page, &press);
    EXPECT_TRUE(power->Lit());
    EXPECT_EQ(page.keys, 0);
    // Held off by the fleet, a touch lights it for the wake time all the same.
    power->Command(QStringLiteral("off"));
    Click(page);
    EXPECT_TRUE(power->Lit());
    ASSERT_TRUE(WaitFor([&] { return !power->Lit(); }, 3000));
    EXPECT_EQ(power->StateText(), QStringLiteral("off"));
}

// A page that beacons five times a second and counts the presses that reach it.
const char BeaconPage[] = R"(<html><body style="margin:0;background:#2a6">
<button id="b" style="width:100%;height:100vh;font-size:40px">press</button>
<script>
window.presses = 0;
document.addEventListener("mousedown", function () { ++window.presses; });
document.addEventListener("touchstart", function () { ++window.presses; });
setInterval(function () { fetch("/beacon?" + Date.now()); }, 200);
</script></body></html>)";

class DisplayPowerWindow : public KioskTestBase {
  protected:
    // The page's count of presses.
    int Presses()
    {
        int presses = -1;
        window->Browser()->page()->runJavaScript(QStringLiteral("window.presses"),
                                                 [&](const QVariant &value) { presses = value.toInt(); });
        WaitFor([&] { return presses >= 0; }, 5000);
        return presses;
    }

    // The way the power went: the reported state of the display, or the cover.
    bool ReportedDark() const
    {
        if (auto *cover = dynamic_cast<TDisplayCover *>(Switch()))
            return cover->Covering();
        if (auto *x11 = dynamic_cast<TX11DisplayPower *>(Switch()))
            return !x11->ReportedOn();
        // sway's headless output takes the request and stays on (as "swaymsg output HEADLESS-1 dpms off" leaves it):
        // there the compositor's answer is printed, and the rest is checked as elsewhere.
        if (auto *wayland = dynamic_cast<TWaylandDisplayPower *>(Switch())) {
            std::cerr << "the compositor reports its outputs " << (wayland->ReportedOn() ? "on" : "off") << std::endl;
            return !power().Lit();
        }
        return false;
    }

    TDisplaySwitch *Switch() const { return panel->DisplayPower()->Switch(); }
    TDisplayPower &power() const { return *panel->DisplayPower(); }
};

bool Click(int x, int y)
{
    return QProcess::execute(QStringLiteral("xdotool"),
                             {"mousemove", QString::number(x), QString::number(y), "click", "1"}) == 0;
}

// The whole screen black, read back from the X server as a person would see it.
bool ScreenBlack(const QString &file)
{
    if (QProcess::execute(QStringLiteral("/usr/bin/import"), {"-window", "root", file}) != 0)
        return false;
    const QImage shot(file);
    for (int y = 0; y < shot.height(); y += 7) {
        for (int x = 0; x < shot.width(); x += 7) {
            if (qGray(shot.pixel(x, y)) > 8)
                return false;
        }
    }
    return !shot.isNull();
}

TEST_F(DisplayPowerWindow, ScheduleEndDarkensTheDisplayWhileThePageRunsAndAClickLightsItUnseen)
{
    if (qEnvironmentVariableIsSet("QUV_NO_WAYLAND"))
        GTEST_SKIP() << qgetenv("QUV_NO_WAYLAND").toStdString();
    service.Reply("/Gui", BeaconPage, 200, "text/html; charset=utf-8");
    service.Reply("/beacon", "", 204);
    // On until two seconds from now; a start too near midnight waits for the next day.
    while (QTime::currentTime() > QTime(23, 59, 50))
        Pump(1000);
    const QString end = QTime::currentTime().addSecs(3).toString(QStringLiteral("HH:mm:ss"));
    mgr->Config =
        ParseConfigFlags(QStringLiteral("DisplaySchedule=00:00-%1\nDisplayWakeMinutes=5\n").arg(end).toUtf8());
    Open();
    ASSERT_TRUE(WaitFor([&] { return service.Count("/beacon") > 2; }));
    TDisplayPower &power = *panel->DisplayPower();
    EXPECT_TRUE(power.Lit());
    ASSERT_TRUE(WaitFor([&] { return !power.Lit(); }, 6000));
    EXPECT_EQ(power.StateText(), QStringLiteral("schedule-off"));
    ASSERT_NE(Switch(), nullptr);
    std::cerr << "display switched by " << Switch()->Way().toStdString() << std::endl;
    EXPECT_TRUE(WaitFor([&] { return ReportedDark(); }, 3000));
    EXPECT_FALSE(window->Browser()->page()->isVisible()); // the engine paints nothing
    const bool x11 = QGuiApplication::platformName() == QLatin1String("xcb");
    if (x11 && dynamic_cast<TDisplayCover *>(Switch())) {
        const QString shot = dir.filePath(QStringLiteral("dark.png"));
        EXPECT_TRUE(WaitFor([&] { return ScreenBlack(shot); }, 3000));
        QFile::copy(shot, QStringLiteral(QUV_BINARY_DIR "/display-dark.png"));
    }
    // The page runs on in the dark.
    const int beacons = service.Count("/beacon");
    Pump(2000);
    EXPECT_GE(service.Count("/beacon") - beacons, 5);
    EXPECT_EQ(Presses(), 0);
    // The fleet's modes over the schedule.
    EXPECT_TRUE(power.Command(QStringLiteral("on")).isEmpty());
    EXPECT_FALSE(ReportedDark());
    EXPECT_TRUE(power.Command(QStringLiteral("off")).isEmpty());
    EXPECT_TRUE(ReportedDark());
    EXPECT_EQ(power.StateText(), QStringLiteral("off"));
    EXPECT_TRUE(power.Command(QStringLiteral("auto")).isEmpty());
    EXPECT_EQ(power.StateText(), QStringLiteral("schedule-off"));
    EXPECT_TRUE(ReportedDark());
    if (!x11)
        return; // no seat here to click with
    const QPoint middle = window->geometry().center();
    ASSERT_TRUE(Click(middle.x(), middle.y()));
    ASSERT_TRUE(WaitFor([&] { return power.Lit(); }, 3000));
    EXPECT_FALSE(ReportedDark());
    EXPECT_TRUE(window->Browser()->page()->isVisible());
    Pump(300);
    EXPECT_EQ(Presses(), 0); // the waking click pressed nothing
    ASSERT_TRUE(Click(middle.x(), middle.y()));
    EXPECT_TRUE(WaitFor([&] { return Presses() == 1; }, 3000));
}

// The new page and view that cure a hung or bloated page are as dark as the display, and light with it.
TEST_F(DisplayPowerWindow, ANewViewWhileDarkStaysHiddenUntilTheDisplayLights)
{
    if (qEnvironmentVariableIsSet("QUV_NO_WAYLAND"))
        GTEST_SKIP() << qgetenv("QUV_NO_WAYLAND").toStdString();
    Open();
    ASSERT_TRUE(power().Command(QStringLiteral("off")).isEmpty());
    ASSERT_FALSE(window->Browser()->page()->isVisible());
    window->RecreateView(); // as the watchdog and the memory guard do
    window->LoadItem(item);
    ASSERT_TRUE(WaitFor([&] { return service.Count("/Gui") == 2; }));
    Pump(300); // the new view has been shown
    EXPECT_FALSE(window->Browser()->page()->isVisible());
    ASSERT_TRUE(power().Command(QStringLiteral("on")).isEmpty());
    EXPECT_TRUE(window->Browser()->page()->isVisible());
}

} // namespace
