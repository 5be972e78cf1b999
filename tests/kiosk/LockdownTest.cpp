/*
 * Tests that a kiosk with an exit PIN cannot be left, closed or navigated away from until the PIN
 * is given. Most cases open the real window, arm a poller that will work the PIN dialog, and then
 * trigger a way out by an xdotool key press or a context command. The poller acts from inside the
 * dialog's own event loop, so it has to be armed before the trigger. The wait after wrong PINs and
 * the choice of held-back keys are also tested without a window, on a made-up clock and a table of
 * key events.
 */
#include "KioskTestSupport.h"
#include "common/TouchSize.h"
#include "items/ExitPin.h"
#include "kiosk/ExitLock.h"
#include "kiosk/PageLockdown.h"
#include "kiosk/PinBackoff.h"

#include <QElapsedTimer>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QProcess>
#include <QWebEngineView>
#include <QWindow>

#include <algorithm>
#include <climits>

namespace {

const QString Pin = QStringLiteral("2468");

const QString &PinHash()
{
    // Hashed once and shared by the tests. The dereference relies on HashExitPin accepting this
    // PIN.
    static const QString hash = *HashExitPin(Pin);
    return hash;
}

bool Xdotool(const QStringList &args)
{
    return QProcess::execute(QStringLiteral("xdotool"), args) == 0;
}

class LockdownTest : public KioskTestBase {
  protected:
    void OpenLocked(const QString &hash = PinHash(), bool fullScreen = true)
    {
        // The PIN goes into the manager first, because Open builds the window and its kiosk layer
        // from that manager.
        mgr->SysSetting.ExitPin = hash;
        Open(fullScreen);
    }

    void Activate()
    {
        // Needed before xdotool sends a key to whichever window has the focus, such as Alt+F4 for
        // the window manager.
        window->activateWindow();
        ASSERT_TRUE(WaitFor([&] { return window->isActiveWindow(); }, 5000));
        Pump(500); // the window manager's focus settles after Qt's
    }

    // The page's menu as the window and its lockdown build it, and the height of its lowest entry.
    QString MenuCaptions(int *lowestEntry = nullptr)
    {
        QMenu menu;
        menu.addAction(QStringLiteral("engine: back"));
        menu.addSeparator();
        // Emitting the signal by hand lets its receivers rework the menu without a right click.
        // The "engine: back" entry plays the engine's own part, so a test can tell whether such
        // entries survive.
        emit static_cast<TChromView *>(window->Browser())->ContextMenuBuilt(&menu);
        QStringList captions;
        for (QAction *action : menu.actions()) {
            captions << (action->isSeparator() ? QStringLiteral("-") : action->text());
            // Keeps the smaller of the two heights, so the caller has to start from a large value
            // such as INT_MAX; starting from 0 would leave 0.
            if (lowestEntry && !action->isSeparator())
                *lowestEntry = std::min(*lowestEntry, menu.actionGeometry(action).height());
        }
        return captions.join(QLatin1Char('|'));
    }
};

TEST_F(LockdownTest, F11AsksForThePinAndLeavesOnlyWithIt)
{
    OpenLocked();
    WhenPinAsked([](QWidget &dialog) { Cancel(dialog); });
    ASSERT_TRUE(Xdotool({"key", "F11"}));
    // pinAsked goes up before the poller cancels, so the count alone could be true with the dialog
    // still open. The second condition waits until it has gone.
    ASSERT_TRUE(WaitFor([&] { return pinAsked == 1 && !PinDialog(); }, 10000));
    Pump(300);
    EXPECT_TRUE(window->IsFullScreen());

    WhenPinAsked([](QWidget &dialog) { Enter(dialog, Pin); });
    ASSERT_TRUE(Xdotool({"key", "F11"}));
    ASSERT_TRUE(WaitFor([&] { return !window->IsFullScreen(); }, 10000));
    EXPECT_EQ(pinAsked, 2);

    // Once entered, the lock stays open until full screen is entered again.
    window->ToggleFullScreen();
    ASSERT_TRUE(window->IsFullScreen());
    Pump(300);
    // Armed before Run, which does not return while the dialog is open; the other way round
    // nothing would ever answer it.
    WhenPinAsked([](QWidget &dialog) { Cancel(dialog); });
    window->Commands().Run(TContextCommands::CMD_LEAVE_FULLSCREEN);
    EXPECT_EQ(pinAsked, 3);
    EXPECT_TRUE(window->IsFullScreen());
}

TEST_F(LockdownTest, AltF4AndTheCloseCommandAskForThePin)
{
    OpenLocked();
    Activate();
    WhenPinAsked([](QWidget &dialog) { Cancel(dialog); });
    ASSERT_TRUE(Xdotool({"key", "alt+F4"})); // the window manager's close
    ASSERT_TRUE(WaitFor([&] { return pinAsked == 1 && !PinDialog(); }, 10000));
    Pump(300);
    EXPECT_TRUE(window->isVisible());

    WhenPinAsked([](QWidget &dialog) {
        Enter(dialog, QStringLiteral("1111")); // wrong: the dialog stays
        Cancel(dialog);
    });
    window->Commands().Run(TContextCommands::CMD_CLOSE); // returns once the dialog is gone
    EXPECT_EQ(pinAsked, 2);
    EXPECT_TRUE(window->isVisible());
    EXPECT_TRUE(window->IsFullScreen());
    // A refused close must also leave the item loaded, not just the window on screen.
    EXPECT_NE(window->ShownItem(), nullptr);
}

TEST_F(LockdownTest, CloseIsAcceptedWithThePin)
{
    // Not full screen here, which shows that closing asks for the PIN in an ordinary window too.
    OpenLocked(PinHash(), false);
    Activate();
    WhenPinAsked([](QWidget &dialog) { Enter(dialog, Pin); });
    ASSERT_TRUE(Xdotool({"key", "alt+F4"}));
    ASSERT_TRUE(WaitFor([&] { return !window->isVisible(); }, 10000));
    EXPECT_EQ(pinAsked, 1);
}

TEST_F(LockdownTest, WithoutPinNothingIsAsked)
{
    // No PIN is set in the manager, so both commands must take effect at once. No poller is armed
    // either, so an unexpected dialog would block the test.
    Open();
    window->Commands().Run(TContextCommands::CMD_LEAVE_FULLSCREEN);
    EXPECT_FALSE(window->IsFullScreen());
    window->Commands().Run(TContextCommands::CMD_CLOSE);
    EXPECT_FALSE(window->isVisible());
    EXPECT_EQ(pinAsked, 0);
}

TEST_F(LockdownTest, WrongPinsWaitOneThenTwoSeconds)
{
    OpenLocked();
    std::vector<qint64> waits;
    QStringList messages;
    WhenPinAsked([&](QWidget &dialog) {
        auto *message = dialog.findChild<QLabel *>(QStringLiteral("pinMessage"));
        // Round one misses and waits 1 s, round two misses and waits 2 s. The right PIN after the
        // loop is then accepted, since no wait is running.
        for (int miss = 0; miss < 2; ++miss) {
            Enter(dialog, QStringLiteral("1357"));
            messages << message->text();
            EXPECT_FALSE(Key(dialog, "pinKey1")->isEnabled());
            // Qt ignores click() on a disabled button. Had this right PIN been taken, the dialog
            // would have closed before the second miss could be made.
            Enter(dialog, Pin); // refused unchecked while the wait runs
            QElapsedTimer waited;
            waited.start();
            EXPECT_TRUE(WaitFor([&] { return Key(dialog, "pinKey1")->isEnabled(); }, 5000));
            waits.push_back(waited.elapsed());
        }
        Enter(dialog, Pin);
    });
    window->Commands().Run(TContextCommands::CMD_LEAVE_FULLSCREEN);
    EXPECT_FALSE(window->IsFullScreen());
    EXPECT_EQ(messages, QStringList({"密码错误，请 1 秒后重试", "密码错误，请 2 秒后重试"}));
    ASSERT_EQ(waits.size(), 2u);
    // Counted from after the refusal, so a little less than the wait; a loaded machine may add to it.
    EXPECT_GT(waits[0], 700);
    EXPECT_LT(waits[0], 3000);
    EXPECT_GT(waits[1], 1700);
    EXPECT_LT(waits[1], 4000);
}

TEST(PinBackoff, DoublesUpToAMinuteAndStartsOverAfterTheRightPin)
{
    qint64 now = 0;
    // The clock is a lambda over now, so the test moves time by adding to it and never sleeps.
    TPinBackoff backoff([&] { return now; });
    EXPECT_EQ(backoff.RemainingMs(), 0);
    std::vector<int> waits;
    for (int miss = 0; miss < 9; ++miss)
        waits.push_back(backoff.RecordMiss());
    // Each miss doubles the wait from 1 s; the seventh would be 64 s and is held at 60, as are
    // those after it.
    EXPECT_EQ(waits, (std::vector<int>{1, 2, 4, 8, 16, 32, 60, 60, 60}));
    EXPECT_EQ(backoff.RemainingMs(), 60000);
    now += 59999;
    // 60000 ms less the 59999 that have passed leaves 1, so the wait ends on the full minute and
    // not before.
    EXPECT_EQ(backoff.RemainingMs(), 1);
    backoff.RecordMatch();
    EXPECT_EQ(backoff.RemainingMs(), 0);
    // The match has to clear the count of misses as well as the running wait: the next miss costs
    // 1 s again, not 60.
    EXPECT_EQ(backoff.RecordMiss(), 1);
}

TEST_F(LockdownTest, DamagedHashInTheDataFileNeverUnlocks)
{
    const QString path = dir.filePath(QStringLiteral("QuvDesk.dat"));
    {
        // A second manager writes the file, so the damaged hash reaches mgr through Load alone, as
        // it would at a real start.
        TpcMgr writer(dir.path());
        writer.SysSetting.ExitPin = PinHash().left(PinHash().size() - 30); // cut short
        ASSERT_TRUE(writer.Save(path, ObjArXML));
    }
    ASSERT_TRUE(mgr->Load(path));
    Open();
    QString message;
    bool keysEnabled = true;
    WhenPinAsked([&](QWidget &dialog) {
        message = dialog.findChild<QLabel *>(QStringLiteral("pinMessage"))->text();
        // Joined with "or", so the later EXPECT_FALSE fails if either the digit key or OK can
        // still be pressed.
        keysEnabled = Key(dialog, "pinKey2")->isEnabled() || Key(dialog, "pinOk")->isEnabled();
        // The right PIN must not help here, yet Cancel has to work, or the dialog could not be
        // closed and Run would not return.
        Enter(dialog, Pin);
        Cancel(dialog);
    });
    window->Commands().Run(TContextCommands::CMD_LEAVE_FULLSCREEN);
    EXPECT_EQ(message, QStringLiteral("退出密码已损坏，无法解锁。"));
    EXPECT_FALSE(keysEnabled);
    EXPECT_TRUE(window->IsFullScreen());
}

TEST_F(LockdownTest, LockedMenuOffersOnlyZoomReloadAndTheWayOut)
{
    // Developer mode and zoom are both on, so the missing DevTools and TestOpenURL entries are the
    // lock's doing; both appear in the unlocked menu below.
    mgr->Config = ParseConfigFlags("DevMode=1\n");
    item.UseZoom = true;
    OpenLocked();
    int lowestEntry = INT_MAX;
    EXPECT_EQ(MenuCaptions(&lowestEntry), QStringLiteral("自适应缩放|放大|缩小|缩放到百分比...|-|强制刷新|退出全屏"));
    EXPECT_GE(lowestEntry, TouchTargetPixels); // for a finger
    WhenPinAsked([](QWidget &dialog) { Enter(dialog, Pin); });
    window->Commands().Run(TContextCommands::CMD_LEAVE_FULLSCREEN);
    ASSERT_FALSE(window->IsFullScreen());
    EXPECT_EQ(MenuCaptions(),
              QStringLiteral("engine: back|-|自适应缩放|放大|缩小|缩放到百分比...|-|强制刷新|全屏模式|关闭|-|"
                             "DevTools|TestOpenURL"));
    window->Commands().Run(TContextCommands::CMD_ENTER_FULLSCREEN); // locks again
    Pump(300);
    EXPECT_TRUE(MenuCaptions().endsWith(QStringLiteral("强制刷新|退出全屏")));
}

// The page reports every key it sees in its title: a leaving key held back never reaches it (nor the engine).
TEST_F(LockdownTest, LeavingKeysDoNotReachThePageWhileLocked)
{
    // Replaces the page from SetUp, and has to come before OpenLocked, which loads it.
    service.Reply("/Gui",
                  "<html><body><script>document.addEventListener('keydown', e => document.title = 'k:' + e.key +"
                  " (e.altKey ? '+alt' : '') + (e.ctrlKey ? '+ctrl' : ''));</script>page</body></html>",
                  200, "text/html");
    OpenLocked();
    Activate();
    window->Browser()->setFocus();
    ASSERT_TRUE(Xdotool({"key", "a"}));
    // Shows that the page has the focus and is listening. Without this, a title that stays the
    // same below would prove nothing.
    ASSERT_TRUE(WaitFor([&] { return window->Browser()->title() == QStringLiteral("k:a"); }, 15000))
        << window->Browser()->title().toStdString();
    // For ctrl+w the title may become "k:Control+ctrl" from the modifier, but "k:w+ctrl" would
    // mean that the W got through.
    for (const char *key : {"alt+Left", "ctrl+w", "ctrl+t", "F12"}) {
        ASSERT_TRUE(Xdotool({"key", key}));
        Pump(300);
        // The modifier's own press may pass; the key with it must not.
        EXPECT_TRUE(QStringList({"k:a", "k:Alt+alt", "k:Control+ctrl"}).contains(window->Browser()->title()))
            << key << ": " << window->Browser()->title().toStdString();
    }

    WhenPinAsked([](QWidget &dialog) { Enter(dialog, Pin); });
    window->Commands().Run(TContextCommands::CMD_LEAVE_FULLSCREEN);
    Activate();
    window->Browser()->setFocus();
    ASSERT_TRUE(Xdotool({"key", "ctrl+w"})); // unlocked: keys reach the page again
    EXPECT_TRUE(WaitFor([&] { return window->Browser()->title() == QStringLiteral("k:w+ctrl"); }, 15000))
        << window->Browser()->title().toStdString();
}

TEST(PageLockdown, LeavingKeys)
{
    struct Case {
        int key;
        Qt::KeyboardModifiers modifiers;
        bool leaves;
        bool leavesInDevMode;
    };
    // Developer mode frees just F12 and Ctrl+Shift+I; the other leaving keys stay held back. The
    // last four rows are keys that must pass, among them Left and W without the modifier that
    // makes them leave.
    const Case cases[] = {
        {Qt::Key_Left, Qt::AltModifier, true, true},
        {Qt::Key_Right, Qt::AltModifier, true, true},
        {Qt::Key_Back, Qt::NoModifier, true, true},
        {Qt::Key_W, Qt::ControlModifier, true, true},
        {Qt::Key_Q, Qt::ControlModifier, true, true},
        {Qt::Key_N, Qt::ControlModifier | Qt::ShiftModifier, true, true},
        {Qt::Key_T, Qt::ControlModifier, true, true},
        {Qt::Key_F12, Qt::NoModifier, true, false},
        {Qt::Key_I, Qt::ControlModifier | Qt::ShiftModifier, true, false},
        {Qt::Key_Left, Qt::NoModifier, false, false},
        {Qt::Key_W, Qt::NoModifier, false, false},
        {Qt::Key_C, Qt::ControlModifier, false, false}, // copy stays
        {Qt::Key_F5, Qt::NoModifier, false, false},
    };
    for (const Case &c : cases) {
        const QKeyEvent event(QEvent::KeyPress, c.key, c.modifiers);
        EXPECT_EQ(TPageLockdown::IsLeavingKey(event, false), c.leaves) << c.key;
        EXPECT_EQ(TPageLockdown::IsLeavingKey(event, true), c.leavesInDevMode) << c.key;
    }
}

} // namespace
