// The runner's context menu and the dialogs over its full-screen page under weston with a seat (run-wayland
// --seat): each shows above the page where a person expects it, and takes its answer clicked or typed on the seat.
#include "MenuCaptions.h"
#include "WaylandRunnerSupport.h"

#include "WaitFor.h"
#include "WestonScreenshot.h"
#include "items/ExitPin.h"
#include "kiosk/PinDialog.h"

#include <QInputDialog>
#include <QMenu>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QScreen>
#include <QVariant>
#include <QWebEngineView>
#include <QWindow>

#include <string>

namespace {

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

} // namespace
