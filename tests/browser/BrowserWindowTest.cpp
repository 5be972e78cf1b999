#include "browser/BrowserWindow.h"
#include "ScriptedService.h"
#include "WaitFor.h"
#include "X11Props.h"
#include "browser/Application.h"
#include "browser/FullScreenMode.h"
#include "common/MessageDialogs.h"
#include "items/Item.h"

#include <QFile>
#include <QProcess>
#include <QScreen>
#include <QTimer>
#include <QWebEngineView>
#include <QWindow>

#include <gtest/gtest.h>

namespace {

// A logged-in Lumiface item whose page the scripted service serves.
std::unique_ptr<TpcItem> LoggedInItem(const ScriptedService &service, const QString &name)
{
    auto item = std::make_unique<TpcItem>();
    item->Name = name;
    item->Type = ItemTypeLumiface;
    item->SetSession({QStringLiteral("S1"), service.Base(), QString(), 0});
    return item;
}

class BrowserWindowTest : public ::testing::Test {
  protected:
    void SetUp() override
    {
        service.Reply("/Gui", "<html><body><h1>二号车间</h1></body></html>", 200, "text/html; charset=utf-8");
    }

    ScriptedService service;
};

TEST_F(BrowserWindowTest, ItemGivenBeforeBrowserLoadsOnceItExists)
{
    auto item = LoggedInItem(service, QStringLiteral("二号车间"));
    TfrmChrom window;
    window.LoadItem(*item); // the browser is created by the event loop, after this
    EXPECT_EQ(window.Browser(), nullptr);
    EXPECT_EQ(window.LoadState(), TfrmChrom::LoadStatePending);
    EXPECT_EQ(window.windowTitle(), QStringLiteral("二号车间"));
    window.show();
    ASSERT_TRUE(WaitFor([&] { return service.Count("/Gui") == 1; }));
    EXPECT_EQ(window.LoadState(), TfrmChrom::LoadStateReady);
    const QString pageUrl = service.Base() + QStringLiteral("/Gui?SID=S1");
    EXPECT_TRUE(WaitFor([&] { return window.Browser()->url().toString() == pageUrl; }));
}

// On Linux the main thread's name is the process's: ps, pgrep and systemctl go on finding the program by it.
TEST_F(BrowserWindowTest, TheWindowLeavesTheProcessItsName)
{
    const auto processName = [] {
        QFile comm(QStringLiteral("/proc/self/comm"));
        return comm.open(QIODevice::ReadOnly) ? comm.readAll() : QByteArray();
    };
    const QByteArray before = processName();
    ASSERT_FALSE(before.isEmpty());
    TfrmChrom window;
    window.show();
    ASSERT_TRUE(WaitFor([&] { return window.Browser() != nullptr; }));
    EXPECT_EQ(processName(), before);
}

// The engine's locale is Chinese however the process's is set (the boot unit sets no language).
TEST_F(BrowserWindowTest, TheEngineSpeaksChineseWhateverTheSystemLanguage)
{
    auto item = LoggedInItem(service, QStringLiteral("A"));
    TfrmChrom window;
    window.show();
    window.LoadItem(*item);
    ASSERT_TRUE(WaitFor([&] { return window.Browser() && service.Count("/Gui") == 1; }));
    QString language;
    ASSERT_TRUE(WaitFor([&] {
        window.Browser()->page()->runJavaScript(QStringLiteral("document.body ? navigator.language : ''"),
                                                [&](const QVariant &value) { language = value.toString(); });
        Pump(100);
        return !language.isEmpty();
    }));
    EXPECT_EQ(language, QStringLiteral("zh-CN")) << "system locale: " << QLocale::system().name().toStdString();
}

TEST_F(BrowserWindowTest, ItemGivenAfterBrowserLoadsAtOnce)
{
    auto item = LoggedInItem(service, QStringLiteral("A"));
    TfrmChrom window;
    window.show();
    ASSERT_TRUE(WaitFor([&] { return window.Browser() != nullptr; }));
    EXPECT_EQ(window.LoadState(), TfrmChrom::LoadStateReady);
    window.LoadItem(*item);
    EXPECT_EQ(window.LoadState(), TfrmChrom::LoadStateReady);
    ASSERT_TRUE(WaitFor([&] { return service.Count("/Gui") == 1; }));
}

TEST_F(BrowserWindowTest, BridgeDeliversFromEveryFrame)
{
    ScriptedService other; // another port is another origin
    other.Reply("/cross", "<script>Cef1Ext.JSRet({from: 'cross'});</script>", 200, "text/html");
    service.Reply("/same", "<script>Cef1Ext.JSRet('same frame');</script>", 200, "text/html");
    service.Reply("/Gui",
                  "<html><head><script>"
                  "Cef1Ext.JSRet({w: 1}); Cef1Ext.JSRet(5); Cef1Ext.JSRet('text'); Cef1Ext.JSRet(null);"
                  "Cef1Ext.JSRet(); Cef1Ext.JSRet(typeof Cef1Ext.JSRet(0));"
                  "</script></head><body><iframe src='/same'></iframe><iframe src='" +
                      other.Base().toStdString() + "/cross'></iframe></body></html>",
                  200, "text/html");
    auto item = LoggedInItem(service, QStringLiteral("bridge"));
    TfrmChrom window;
    QStringList received;
    QObject::connect(&window, &TfrmChrom::Cef1JSRet, [&](const QString &text) { received << text; });
    window.LoadItem(*item);
    window.show();
    // The window's own page probes answer through the bridge too, so wait for the frames' texts themselves.
    ASSERT_TRUE(WaitFor([&] {
        return received.contains(QStringLiteral("same frame")) &&
               received.contains(QStringLiteral("{\"from\":\"cross\"}"));
    })) << received.join(QLatin1Char('|')).toStdString();
    const QStringList mainFrame = received.mid(0, 7);
    EXPECT_EQ(mainFrame, QStringList({"{\"w\":1}", "5", "text", "null", "undefined", "0", "undefined"}));
}

TEST_F(BrowserWindowTest, F11TogglesFullScreenThroughTheKeyGrab)
{
    auto item = LoggedInItem(service, QStringLiteral("kiosk"));
    item->SwitchFullScreen = true;
    TfrmChrom window;
    window.show();
    window.LoadItem(*item);
    ASSERT_EQ(window.HotKeyState(), TFullScreenKey::HotKeyRegistered);

    QWidget other; // the key must reach us while another window has focus
    other.setWindowTitle(QStringLiteral("other"));
    other.show();
    // The window manager may still be giving the browser window the focus it asked for when shown: ask again until
    // the other window has it.
    ASSERT_TRUE(WaitFor(
        [&] {
            if (!other.isActiveWindow())
                other.activateWindow();
            return other.isActiveWindow();
        },
        5000));

    const QRect screen = window.screen()->geometry();
    ASSERT_EQ(QProcess::execute(QStringLiteral("xdotool"), {"key", "F11"}), 0);
    ASSERT_TRUE(WaitFor([&] { return window.IsFullScreen() && window.geometry() == screen; }, 5000))
        << window.geometry().width() << "x" << window.geometry().height();
    EXPECT_TRUE(window.windowHandle()->flags() & Qt::FramelessWindowHint);
    EXPECT_TRUE(window.windowHandle()->flags() & Qt::WindowStaysOnTopHint);

    ASSERT_EQ(QProcess::execute(QStringLiteral("xdotool"), {"key", "F11"}), 0);
    ASSERT_TRUE(WaitFor([&] { return !window.IsFullScreen(); }, 5000));
    EXPECT_FALSE(window.windowHandle()->flags() & Qt::WindowStaysOnTopHint);
    EXPECT_TRUE(WaitFor([&] { return window.geometry() != screen; }, 5000)) << "the window kept the screen's size";
}

TEST_F(BrowserWindowTest, F11TakenByAnotherProgramIsReported)
{
    QProcess holder;
    holder.start(QStringLiteral(GRAB_F11_PATH));
    ASSERT_TRUE(holder.waitForReadyRead(5000));
    ASSERT_EQ(holder.readAll().trimmed(), QByteArray("grabbed"));

    DialogSeam seam;
    auto item = LoggedInItem(service, QStringLiteral("kiosk"));
    item->SwitchFullScreen = true;
    TfrmChrom window;
    window.show();
    window.LoadItem(*item);
    EXPECT_EQ(window.HotKeyState(), TFullScreenKey::HotKeyFailed);
    ASSERT_EQ(seam.Shown().size(), 1u);
    EXPECT_EQ(seam.Shown()[0].Text, QStringLiteral("无法注册F11快捷键!"));
    ASSERT_TRUE(WaitFor([&] { return service.Count("/Gui") == 1; })); // the item is shown anyway

    // Tried once per window: a second item does not ask again.
    window.LoadItem(*item);
    EXPECT_EQ(seam.Shown().size(), 1u);
    holder.kill();
    holder.waitForFinished();
}

TEST_F(BrowserWindowTest, ClosingTheWindowGivesF11Back)
{
    DialogSeam seam;
    auto item = LoggedInItem(service, QStringLiteral("kiosk"));
    item->SwitchFullScreen = true;
    TfrmChrom window;
    window.show();
    window.LoadItem(*item);
    ASSERT_EQ(window.HotKeyState(), TFullScreenKey::HotKeyRegistered);
    window.close();
    EXPECT_EQ(window.HotKeyState(), TFullScreenKey::HotKeyNone);

    QProcess holder; // another program can take F11 now
    holder.start(QStringLiteral(GRAB_F11_PATH));
    ASSERT_TRUE(holder.waitForReadyRead(5000));
    EXPECT_EQ(holder.readAll().trimmed(), QByteArray("grabbed"));
    holder.kill();
    holder.waitForFinished();

    window.show(); // the next item takes it again
    window.LoadItem(*item);
    EXPECT_EQ(window.HotKeyState(), TFullScreenKey::HotKeyRegistered);
    EXPECT_TRUE(seam.Shown().empty());
}

TEST_F(BrowserWindowTest, ShowingTheShownWindowBringsItToTheFront)
{
    auto item = LoggedInItem(service, QStringLiteral("front"));
    TfrmChrom window;
    window.LoadItem(*item);
    window.ShowView();
    // The browser, made by the event loop once the window shows, re-creates the native window, which the manager
    // maps anew in front: the window is only settled once the browser asked for the page.
    ASSERT_TRUE(WaitFor([&] { return window.Browser() != nullptr && service.Count("/Gui") == 1; }));
    ASSERT_TRUE(WaitFor([&] { return Stacking().contains(window.winId()); }, 5000));
    QWidget other;
    BringToFront(other); // a person puts another window in front; openbox may keep a new one behind the active one
    ASSERT_TRUE(WaitFor([&] { return Stacking().indexOf(other.winId()) > Stacking().indexOf(window.winId()); }, 5000));
    window.ShowView();
    EXPECT_TRUE(WaitFor([&] { return Stacking().indexOf(window.winId()) > Stacking().indexOf(other.winId()); }, 5000));
}

TEST_F(BrowserWindowTest, MaximisedWindowComesBackMaximised)
{
    auto item = LoggedInItem(service, QStringLiteral("max"));
    TfrmChrom window;
    window.showMaximized();
    ASSERT_TRUE(WaitFor([&] { return window.isMaximized(); }, 5000));
    const WId nativeWindow = window.winId();
    window.ToggleFullScreen();
    ASSERT_TRUE(WaitFor([&] { return window.geometry() == window.screen()->geometry(); }, 5000));
    EXPECT_TRUE(window.IsFullScreen());
    window.ToggleFullScreen();
    ASSERT_TRUE(WaitFor([&] { return window.isMaximized(); }, 5000));
    EXPECT_FALSE(window.IsFullScreen());
    EXPECT_EQ(window.winId(), nativeWindow); // never re-created
    EXPECT_TRUE(window.isVisible());
}

TEST_F(BrowserWindowTest, AutoFullScreenItemStaysInFullScreenWhenShownAgain)
{
    auto item = LoggedInItem(service, QStringLiteral("auto"));
    item->AutoFullScreen = true;
    TfrmChrom window;
    window.show();
    window.LoadItem(*item);
    EXPECT_TRUE(window.IsFullScreen());
    window.LoadItem(*item); // as a re-login does
    EXPECT_TRUE(window.IsFullScreen());
    window.CloseItem();
    EXPECT_FALSE(window.IsFullScreen());
    EXPECT_EQ(window.ShownItem(), nullptr);
    EXPECT_FALSE(window.isVisible());
}

} // namespace

namespace {

TEST(Application, EscapedExceptionIsShownAndEndsTheProgram)
{
    DialogSeam seam;
    QTimer::singleShot(0, [] { throw std::runtime_error("数据损坏"); });
    EXPECT_EQ(QApplication::exec(), ExitCodeUncaughtException);
    ASSERT_EQ(seam.Shown().size(), 1u);
    EXPECT_EQ(seam.Shown()[0].Caption, QStringLiteral("错误"));
    EXPECT_EQ(seam.Shown()[0].Text, QStringLiteral("数据损坏"));
}

} // namespace
