// The runner as a Wayland client of a headless weston (tests/browser/run-wayland): the kiosk item's page covers
// the whole output, fitted, and F11 is a key of the window there, with no message about the system-wide grab; its
// context menu and the dialogs over the page show above the full-screen window and take their answers.
#include "CurlClient.h"
#include "FakeCloudProcess.h"
#include "WaitFor.h"
#include "WestonScreenshot.h"
#include "browser/BrowserWindow.h"
#include "common/DebugPrint.h"
#include "common/MessageDialogs.h"
#include "items/ExitPin.h"
#include "items/ItemManager.h"
#include "kiosk/PinDialog.h"
#include "runner/RunnerStartup.h"

#include <QApplication>
#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QInputDialog>
#include <QMenu>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <QWebEngineView>
#include <QWindow>

#include <gtest/gtest.h>

#include <functional>
#include <numeric>
#include <optional>
#include <tuple>

namespace {

// The stand-in's demo panel: an 800x600 design on a page whose background is this colour.
const QRgb PageBackground = qRgb(0x0b, 0x15, 0x20);

// Pixels that differ between two screenshots inside area.
int ChangedPixels(const QImage &before, const QImage &after, const QRect &area)
{
    int changed = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            changed += before.pixel(x, y) != after.pixel(x, y);
    return changed;
}

// A popup or dialog as the compositor shows it: exposed, and its own picture on screen where the page was.
struct OnScreen {
    bool Exposed = false;
    std::optional<QPoint> Place;
    int Changed = 0; // pixels there unlike the page-only screenshot
    int Area = 0;
};

OnScreen Inspect(QWidget &popup, const QImage &pageShot)
{
    OnScreen seen;
    seen.Exposed = WaitFor([&] { return popup.windowHandle() && popup.windowHandle()->isExposed(); }, 5000);
    Pump(700); // its first frame reaches the compositor
    const QImage shot = Screenshot();
    if (shot.isNull() || pageShot.isNull())
        return seen;
    seen.Place = FindPicture(shot, popup.grab().toImage());
    if (seen.Place) {
        const QRect where(*seen.Place, popup.size());
        seen.Changed = ChangedPixels(pageShot, shot, where);
        seen.Area = where.width() * where.height();
    }
    return seen;
}

class WaylandRunnerTest : public ::testing::Test {
  protected:
    void SetUp() override
    {
        if (qEnvironmentVariableIsSet("QUV_NO_WAYLAND"))
            GTEST_SKIP() << "no headless Wayland compositor here: " << qgetenv("QUV_NO_WAYLAND").constData();
        ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("wayland"));
        ASSERT_TRUE(cloud.Started()) << cloud.ErrorOutput().toStdString();
    }

    // Stores the kiosk item, with zoom entries or not, and the exit PIN's hash (empty: none).
    void SaveKioskItem(bool useZoom = false, const QString &exitPinHash = QString())
    {
        TpcMgr mgr(programDir.path());
        mgr.SysSetting.ExitPin = exitPinHash;
        auto item = std::make_unique<TpcItem>();
        item->Name = QStringLiteral("演示项目 看板");
        item->RegName = QStringLiteral("演示项目");
        item->RegPass = QStringLiteral("lumi-pass");
        item->Type = ItemTypeLumiface;
        item->AutoFullScreen = true;
        item->SwitchFullScreen = true;
        item->UseZoom = useZoom;
        item->CustGUIServer = cloud.HttpBase();
        mgr.Add(std::move(item));
        ASSERT_TRUE(mgr.Save(mgr.DefaultDataPath(), ObjArAuto));
    }

    FakeCloudProcess cloud{QStringLiteral(DEMO_ACCOUNTS)};
    CurlClient client;
    QTemporaryDir programDir;
};

TEST_F(WaylandRunnerTest, ShowsTheKioskPageFullScreenFittedWithF11AsAWindowKey)
{
    SaveKioskItem();
    DialogSeam seam;
    bool fitted = false;
    QRect geometry;
    double designHeight = 0;
    QImage shot;
    bool leftWithF11 = false;
    bool backWithF11 = false;
    QTimer watcher;
    watcher.setInterval(50);
    QObject::connect(&watcher, &QTimer::timeout, [&] {
        for (QWidget *widget : QApplication::topLevelWidgets()) {
            auto *window = qobject_cast<TfrmChrom *>(widget);
            if (!window || !window->isVisible() || cloud.Requests(client, "/Gui") == 0)
                continue;
            watcher.stop();
            fitted = WaitFor([&] { return window->Scaler().GuiInfo().GuiMode >= 0; });
            WaitFor([&] { return window->geometry() == window->screen()->geometry(); }, 5000);
            geometry = window->geometry();
            designHeight = 600 * window->Browser()->zoomFactor();
            Pump(2000); // the fitted frame reaches the compositor
            shot = Screenshot();

            // A headless weston has no keyboard to give the focus: the window is made Qt's active one, as the
            // compositor does on a panel, so that the key reaches it as a typed one would.
            // Qt 6.5 deprecates QApplication::setActiveWindow for QWidget::activateWindow, which only asks the
            // compositor, and this one gives no focus: the test still sets Qt's active window itself.
            if (!window->isActiveWindow()) {
                QT_WARNING_PUSH
                QT_WARNING_DISABLE_DEPRECATED
                QApplication::setActiveWindow(window);
                QT_WARNING_POP
            }
            QWidget *target = QApplication::focusWidget() ? QApplication::focusWidget() : window;
            QTest::keyClick(target, Qt::Key_F11);
            const QRect screen = window->screen()->geometry();
            leftWithF11 = WaitFor([&] { return !window->IsFullScreen() && window->geometry() != screen; }, 3000);
            QTest::keyClick(target, Qt::Key_F11);
            backWithF11 = WaitFor([&] { return window->IsFullScreen() && window->geometry() == screen; }, 3000);

            window->close();
        }
    });
    watcher.start();
    EXPECT_EQ(RunRunner(programDir.path()), 0);

    EXPECT_TRUE(fitted);
    EXPECT_EQ(geometry, QRect(0, 0, 1280, 800));
    EXPECT_NEAR(designHeight, 800, 2); // 800x600 fitted into 1280x800: the height decides
    ASSERT_FALSE(shot.isNull()) << "weston-screenshooter gave no picture";
    EXPECT_EQ(shot.size(), QSize(1280, 800));
    // The page's own background in every corner right of the design: no panel, background or frame of weston.
    for (const QPoint corner : {QPoint(1279, 0), QPoint(1279, 799), QPoint(1100, 400)})
        EXPECT_EQ(shot.pixel(corner) & 0xffffff, PageBackground & 0xffffff) << corner.x() << "," << corner.y();
    // The design itself paints: many colours left of the margin.
    QSet<QRgb> colours;
    for (int y = 0; y < 800; y += 7)
        for (int x = 0; x < 1060; x += 7)
            colours.insert(shot.pixel(x, y));
    EXPECT_GT(colours.size(), 50);
    if (qEnvironmentVariableIsSet("QUV_SCREENSHOT_DIR"))
        shot.save(qEnvironmentVariable("QUV_SCREENSHOT_DIR") + "/wayland-runner.png");

    EXPECT_TRUE(leftWithF11);
    EXPECT_TRUE(backWithF11);
    for (const DialogRecord &dialog : seam.Shown())
        ADD_FAILURE() << "dialog: " << dialog.Text.toStdString();
}

// The kiosk window once its page is fitted on the full-screen output, or null.
TfrmChrom *FittedKioskWindow(FakeCloudProcess &cloud, CurlClient &client)
{
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        auto *window = qobject_cast<TfrmChrom *>(widget);
        if (window && window->isVisible() && cloud.Requests(client, "/Gui") > 0 &&
            window->Scaler().GuiInfo().GuiMode >= 0 && window->IsFullScreen() &&
            window->geometry() == window->screen()->geometry())
            return window;
    }
    return nullptr;
}

// Runs the runner on its program folder; once its page is fitted on the output, act gets the window (act closes the
// window to end the runner).
int RunOnceFitted(FakeCloudProcess &cloud, CurlClient &client, const QString &programDir,
                  const std::function<void(TfrmChrom *window)> &act)
{
    QTimer watcher;
    watcher.setInterval(50);
    QObject::connect(&watcher, &QTimer::timeout, [&] {
        TfrmChrom *window = FittedKioskWindow(cloud, client);
        if (!window)
            return;
        watcher.stop();
        act(window);
    });
    watcher.start();
    return RunRunner(programDir);
}

// As RunOnceFitted, with a screenshot of the fitted page.
int RunWhenFitted(FakeCloudProcess &cloud, CurlClient &client, const QString &programDir,
                  const std::function<void(TfrmChrom *window, const QImage &pageShot)> &act)
{
    return RunOnceFitted(cloud, client, programDir, [&act](TfrmChrom *window) {
        Pump(1500); // the fitted frame reaches the compositor
        act(window, Screenshot());
    });
}

// Runs answer on the first modal dialog of type T that shows, from inside the dialog's own event loop.
template <typename T> class DialogAnswer {
  public:
    explicit DialogAnswer(std::function<void(T &)> answer)
    {
        m_poll.setInterval(50);
        QObject::connect(&m_poll, &QTimer::timeout, [this, answer] {
            auto *dialog = qobject_cast<T *>(QApplication::activeModalWidget());
            if (!dialog || !dialog->isVisible())
                return;
            m_poll.stop();
            answer(*dialog);
            m_answered = true;
        });
        m_poll.start();
    }
    bool Answered() const { return m_answered; }

  private:
    QTimer m_poll;
    bool m_answered = false;
};

// The captions of a menu's entries, "-" for a separator.
QStringList Captions(const QMenu &menu)
{
    QStringList captions;
    for (const QAction *action : menu.actions())
        captions << (action->isSeparator() ? QStringLiteral("-") : action->text());
    return captions;
}

// Input through weston's seat (run-wayland --seat): xdotool on the X server the compositor reads its pointer and
// keyboard from; its output lies at the X screen's origin, so output and X coordinates agree.
bool SeatInput(const QStringList &arguments)
{
    QProcess xdotool;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("DISPLAY"), qEnvironmentVariable("QUV_SEAT_DISPLAY"));
    xdotool.setProcessEnvironment(environment);
    xdotool.start(QStringLiteral("xdotool"), arguments);
    return xdotool.waitForFinished(5000) && xdotool.exitCode() == 0;
}

bool SeatClick(QPoint where, int button = 1)
{
    return SeatInput(
        {"mousemove", QString::number(where.x()), QString::number(where.y()), "click", QString::number(button)});
}

// Right-clicks the middle of the page through the seat and waits for the menu the engine asks for.
QMenu *RightClickPage(TfrmChrom &window)
{
    if (!SeatClick(window.geometry().center(), 3))
        return nullptr;
    QMenu *menu = nullptr;
    WaitFor([&] { return (menu = qobject_cast<QMenu *>(QApplication::activePopupWidget())) != nullptr; }, 5000);
    return menu;
}

// Clicks, through the seat, the entry with caption of a menu found on screen at place; false when it has none.
bool ClickEntry(QMenu &menu, const QPoint &place, const QString &caption)
{
    for (QAction *action : menu.actions()) {
        if (action->text() == caption)
            return SeatClick(place + menu.actionGeometry(action).center());
    }
    return false;
}

// Clicks, through the seat, a button of a dialog found on screen at place, and tells whether the dialog closed.
bool ClickToClose(QDialog &dialog, const QPoint &place, QWidget &button)
{
    SeatClick(place + button.mapTo(&dialog, button.rect().center()));
    return WaitFor([&] { return !dialog.isVisible(); }, 5000);
}

std::string Describe(const OnScreen &seen)
{
    return "exposed " + std::to_string(seen.Exposed) + ", found " + std::to_string(seen.Place.has_value()) +
           ", changed " + std::to_string(seen.Changed) + " of " + std::to_string(seen.Area);
}

// On screen: exposed, its picture found, and most of it unlike the page beneath.
bool ShownOverPage(const OnScreen &seen)
{
    return seen.Exposed && seen.Place && seen.Changed * 2 > seen.Area;
}

// What a person does with the kiosk's menu and dialogs, and what the screen showed meanwhile.
struct MenuAndDialogsRun {
    QImage PageShot;
    OnScreen Confirm;
    bool ConfirmClicked = false;
    QVariant Confirmed;
    bool FullScreenAfterConfirm = false;
    OnScreen Prompt;
    QVariant Prompted;
    int ReloadsByMenu = 0;
    QStringList LockedCaptions;
    OnScreen LockedMenu;
    OnScreen Pin;
    bool PinCancelClicked = false;
    bool FullScreenAfterCancel = false;
    bool PinTyped = false;
    bool LeftWithPin = false;
    QStringList UnlockedCaptions;
    OnScreen UnlockedMenu;
    bool BackFullScreen = false;
    QImage LastShot;
};

TEST_F(WaylandRunnerTest, MenuAndDialogsShowOverTheFullScreenPageAndTakeTheirAnswers)
{
    if (!qEnvironmentVariableIsSet("QUV_WAYLAND_SEAT"))
        GTEST_SKIP() << "needs a compositor with a pointer and a keyboard (run-wayland --seat)";
    const std::optional<QString> pinHash = HashExitPin(QStringLiteral("2468"));
    ASSERT_TRUE(pinHash);
    SaveKioskItem(true, *pinHash);

    MenuAndDialogsRun run;
    const int exitCode =
        RunWhenFitted(cloud, client, programDir.path(), [&](TfrmChrom *window, const QImage &pageShot) {
            run.PageShot = pageShot;
            const QRect screen = window->screen()->geometry();
            const auto fullScreen = [&] {
                return WaitFor([&] { return window->IsFullScreen() && window->geometry() == screen; }, 3000);
            };

            // The page's confirm() asks in a message box over the page; OK answers the page.
            {
                DialogAnswer<QMessageBox> answer([&](QMessageBox &box) {
                    run.Confirm = Inspect(box, run.PageShot);
                    if (run.Confirm.Place)
                        run.ConfirmClicked = ClickToClose(box, *run.Confirm.Place, *box.button(QMessageBox::Ok));
                    if (box.isVisible())
                        box.button(QMessageBox::Ok)->click();
                });
                window->Browser()->page()->runJavaScript(QStringLiteral("confirm('确认报警？')"),
                                                         [&](const QVariant &result) { run.Confirmed = result; });
                WaitFor([&] { return run.Confirmed.isValid(); }, 20000);
            }
            run.FullScreenAfterConfirm = fullScreen();

            // Its prompt() asks for a line of text, typed on the seat's keyboard.
            {
                DialogAnswer<QInputDialog> answer([&](QInputDialog &dialog) {
                    run.Prompt = Inspect(dialog, run.PageShot);
                    SeatInput({"type", "42"});
                    SeatInput({"key", "Return"});
                    if (!WaitFor([&] { return !dialog.isVisible(); }, 5000))
                        dialog.reject();
                });
                window->Browser()->page()->runJavaScript(QStringLiteral("prompt('请输入设定值')"),
                                                         [&](const QVariant &result) { run.Prompted = result; });
                WaitFor([&] { return run.Prompted.isValid(); }, 20000);
            }

            // Locked: the menu keeps zoom, reload and leaving full screen; reload goes without the PIN.
            if (QMenu *menu = RightClickPage(*window)) {
                run.LockedCaptions = Captions(*menu);
                run.LockedMenu = Inspect(*menu, run.PageShot);
                const int before = cloud.Requests(client, "/Gui");
                if (run.LockedMenu.Place && ClickEntry(*menu, *run.LockedMenu.Place, QStringLiteral("强制刷新")))
                    WaitFor([&] { return cloud.Requests(client, "/Gui") > before; }, 10000);
                run.ReloadsByMenu = cloud.Requests(client, "/Gui") - before;
                if (QApplication::activePopupWidget())
                    QApplication::activePopupWidget()->close();
                WaitFor(
                    [&] { return window->Scaler().GuiInfo().GuiMode >= 0 && !window->Browser()->page()->isLoading(); });
            }

            // Leaving full screen asks for the PIN; cancelled, the window stays.
            if (QMenu *menu = RightClickPage(*window)) {
                const OnScreen seen = Inspect(*menu, run.PageShot);
                DialogAnswer<TPinDialog> cancel([&](TPinDialog &dialog) {
                    run.Pin = Inspect(dialog, run.PageShot);
                    auto *button = dialog.findChild<QPushButton *>(QStringLiteral("pinCancel"));
                    if (run.Pin.Place)
                        run.PinCancelClicked = ClickToClose(dialog, *run.Pin.Place, *button);
                    if (dialog.isVisible())
                        button->click();
                });
                if (seen.Place)
                    ClickEntry(*menu, *seen.Place, QStringLiteral("退出全屏"));
                WaitFor([&] { return cancel.Answered() && !QApplication::activeModalWidget(); }, 10000);
                if (QApplication::activePopupWidget())
                    QApplication::activePopupWidget()->close();
            }
            run.FullScreenAfterCancel = fullScreen();

            // Typed on the seat's keyboard, the right PIN lets the window leave full screen.
            if (QMenu *menu = RightClickPage(*window)) {
                DialogAnswer<TPinDialog> typePin([&](TPinDialog &dialog) {
                    WaitFor([&] { return dialog.windowHandle() && dialog.windowHandle()->isExposed(); }, 5000);
                    Pump(500);
                    SeatInput({"type", "2468"});
                    SeatInput({"key", "Return"});
                    run.PinTyped = WaitFor([&] { return !dialog.isVisible(); }, 5000);
                    if (dialog.isVisible())
                        dialog.reject();
                });
                const OnScreen seen = Inspect(*menu, run.PageShot);
                if (seen.Place)
                    ClickEntry(*menu, *seen.Place, QStringLiteral("退出全屏"));
                run.LeftWithPin =
                    WaitFor([&] { return !window->IsFullScreen() && window->geometry() != screen; }, 10000);
                if (QApplication::activePopupWidget())
                    QApplication::activePopupWidget()->close();
            }

            // Unlocked, the whole menu is there again; its entry takes the window back to full screen.
            if (QMenu *menu = RightClickPage(*window)) {
                run.UnlockedCaptions = Captions(*menu);
                run.UnlockedMenu = Inspect(*menu, run.PageShot);
                if (run.UnlockedMenu.Place)
                    ClickEntry(*menu, *run.UnlockedMenu.Place, QStringLiteral("全屏模式"));
                run.BackFullScreen = fullScreen();
                if (QApplication::activePopupWidget())
                    QApplication::activePopupWidget()->close();
            }
            Pump(1000);
            run.LastShot = Screenshot();
            window->close();
        });
    EXPECT_EQ(exitCode, 0);

    ASSERT_FALSE(run.PageShot.isNull()) << "weston-screenshooter gave no picture";
    EXPECT_TRUE(ShownOverPage(run.Confirm)) << Describe(run.Confirm);
    EXPECT_TRUE(run.ConfirmClicked);
    EXPECT_EQ(run.Confirmed, QVariant(true));
    EXPECT_TRUE(run.FullScreenAfterConfirm);
    EXPECT_TRUE(ShownOverPage(run.Prompt)) << Describe(run.Prompt);
    EXPECT_EQ(run.Prompted, QVariant(QStringLiteral("42")));

    EXPECT_EQ(run.LockedCaptions,
              QStringList({"自适应缩放", "放大", "缩小", "缩放到百分比...", "-", "强制刷新", "退出全屏"}));
    EXPECT_TRUE(ShownOverPage(run.LockedMenu)) << Describe(run.LockedMenu);
    // A popup of the page where it was clicked, not a window of its own that the compositor places.
    if (run.LockedMenu.Place) {
        EXPECT_LE((*run.LockedMenu.Place - QRect(0, 0, 1280, 800).center()).manhattanLength(), 8);
    }
    EXPECT_EQ(run.ReloadsByMenu, 1);
    EXPECT_TRUE(ShownOverPage(run.Pin)) << Describe(run.Pin);
    EXPECT_TRUE(run.PinCancelClicked);
    EXPECT_TRUE(run.FullScreenAfterCancel);
    EXPECT_TRUE(run.PinTyped);
    EXPECT_TRUE(run.LeftWithPin);

    ASSERT_GE(run.UnlockedCaptions.size(), 3);
    EXPECT_EQ(run.UnlockedCaptions.mid(run.UnlockedCaptions.size() - 3), QStringList({"强制刷新", "全屏模式", "关闭"}));
    EXPECT_TRUE(run.UnlockedMenu.Exposed && run.UnlockedMenu.Place) << Describe(run.UnlockedMenu);
    EXPECT_TRUE(run.BackFullScreen);
    // Back in full screen the page covers the output again, above weston's panel.
    ASSERT_FALSE(run.LastShot.isNull());
    for (const QPoint corner : {QPoint(1279, 0), QPoint(1279, 799)})
        EXPECT_EQ(run.LastShot.pixel(corner) & 0xffffff, PageBackground & 0xffffff) << corner.x() << "," << corner.y();
}

// Under weston's kiosk shell (run-wayland --kiosk-shell, as the README's weston line has it) a dialog over the
// full-screen page uncovers no panel and no launcher; the desktop shell shows its panel along the top then.
TEST_F(WaylandRunnerTest, ADialogOverTheFullScreenPageUncoversNoPanel)
{
    if (qEnvironmentVariable("QUV_WESTON_SHELL") != QLatin1String("kiosk-shell.so"))
        GTEST_SKIP() << "weston runs another shell here: " << qPrintable(qEnvironmentVariable("QUV_WESTON_SHELL"));
    SaveKioskItem();
    QImage pageShot;
    QImage dialogShot;
    bool answered = false;
    const int exitCode = RunWhenFitted(cloud, client, programDir.path(), [&](TfrmChrom *window, const QImage &shot) {
        pageShot = shot;
        DialogAnswer<QMessageBox> answer([&](QMessageBox &box) {
            WaitFor([&] { return box.windowHandle() && box.windowHandle()->isExposed(); }, 5000);
            Pump(700); // its first frame reaches the compositor
            dialogShot = Screenshot();
            box.button(QMessageBox::Ok)->click();
        });
        window->Browser()->page()->runJavaScript(QStringLiteral("confirm('确认报警？')"));
        answered = WaitFor([&] { return answer.Answered(); }, 20000);
        window->close();
    });
    EXPECT_EQ(exitCode, 0);

    ASSERT_TRUE(answered);
    ASSERT_FALSE(pageShot.isNull()) << "weston-screenshooter gave no picture";
    ASSERT_FALSE(dialogShot.isNull());
    // The page's title row lies where the panel would be and stays as it was (its clock, further right, ticks).
    const QRect top(0, 0, 880, 40);
    EXPECT_LT(ChangedPixels(pageShot, dialogShot, top), top.width() * top.height() / 100);
    for (const QPoint corner : {QPoint(1279, 0), QPoint(1279, 799)}) // the page beside its design, as before
        EXPECT_EQ(dialogShot.pixel(corner) & 0xffffff, PageBackground & 0xffffff) << corner.x() << "," << corner.y();
}

} // namespace

// KeepScreenOn on Wayland: where the compositor offers idle inhibiting, the page's window holds an inhibitor and an
// output with an idle time (run-wayland with QUV_WESTON_IDLE_TIME) still shows the page after that time; where it
// does not, standard error says so once. Other runs (no idle time) see only the line; QUV_EXPECT_IDLE_INHIBIT says
// that the compositor offers it.
TEST_F(WaylandRunnerTest, KeepScreenOnInhibitsIdleOrSaysOnceThatItCannot)
{
    SaveKioskItem();
    QStringList lines;
    SetDebugPrintSink([&lines](const QString &line) { lines << line; });
    const int idleSeconds = qEnvironmentVariableIntValue("QUV_WESTON_IDLE_TIME");
    QImage shot;
    EXPECT_EQ(RunOnceFitted(cloud, client, programDir.path(),
                            [&](TfrmChrom *window) {
                                if (idleSeconds > 0) {
                                    // No input meanwhile: the compositor counts it idle.
                                    Pump((idleSeconds + 3) * 1000);
                                    if (!qEnvironmentVariableIsEmpty("QUV_WESTON_SCREENSHOOTER"))
                                        shot = Screenshot();
                                }
                                window->close();
                            }),
              0);
    SetDebugPrintSink(nullptr);

    const qsizetype notOffered = lines.filter(QStringLiteral("offers no idle inhibiting")).size();
    const qsizetype inhibited = lines.filter(QStringLiteral("idle inhibited on the window's Wayland surface")).size();
    EXPECT_EQ(notOffered + inhibited, 1) << lines.join('\n').toStdString();
    if (qEnvironmentVariableIsSet("QUV_EXPECT_IDLE_INHIBIT")) { // a compositor known to offer it (cage)
        EXPECT_EQ(inhibited, 1);
    }
    for (const QString &line : lines.filter(QStringLiteral("KeepScreenOn")))
        std::printf("%s\n", qPrintable(line));
    if (inhibited == 1 && idleSeconds > 0 && !qEnvironmentVariableIsEmpty("QUV_WESTON_SCREENSHOOTER")) {
        ASSERT_FALSE(shot.isNull()) << "the output was asleep";
        EXPECT_EQ(shot.pixel(1279, 0) & 0xffffff, PageBackground & 0xffffff) << "the output was blanked";
    }
    if (notOffered == 1 && idleSeconds > 0) // weston's output sleeps then: its screenshot client waits in vain
        std::printf("no idle inhibiting: after %d s %s\n", idleSeconds,
                    shot.isNull() ? "the output gave no screenshot (asleep)" : "the output still drew");
}
