// Full screen as the window manager sees it: run on a private X server under openbox (freedesktop hints), twm
// (none of them) and no manager at all; QUV_X11_WM names which.
#include "ScriptedService.h"
#include "WaitFor.h"
#include "X11Props.h"
#include "browser/BrowserWindow.h"
#include "items/Item.h"

#include <QScreen>
#include <QWindow>

#include <gtest/gtest.h>

namespace {

QString WindowManager()
{
    return qEnvironmentVariable("QUV_X11_WM");
}

bool ManagerHasHints()
{
    return WindowManager() == QLatin1String("openbox");
}

class FullScreenTest : public ::testing::Test {
  protected:
    void SetUp() override
    {
        service.Reply("/Gui", "<html><body style='background:#123'>kiosk</body></html>", 200, "text/html");
        item.Name = QStringLiteral("看板");
        item.Type = ItemTypeLumiface;
        item.AutoFullScreen = true;
        item.SetSession({QStringLiteral("S1"), service.Base(), QString(), 0});
    }

    // Full screen as this manager can have it: state hints under one that keeps them, the screen covered always.
    void ExpectFullScreen(TfrmChrom &window)
    {
        const QRect screen = window.screen()->geometry();
        ASSERT_TRUE(WaitFor([&] { return window.geometry() == screen; }, 5000))
            << window.geometry().x() << "," << window.geometry().y() << " " << window.geometry().width() << "x"
            << window.geometry().height();
        if (ManagerHasHints()) {
            ASSERT_TRUE(WaitFor([&] { return HasFullScreenAndAbove(window.winId()); }, 5000))
                << XProp(window.winId(), "_NET_WM_STATE").toStdString();
            EXPECT_TRUE(AsksNoDecorations(window.winId())) << XProp(window.winId(), "_MOTIF_WM_HINTS").toStdString();
            EXPECT_TRUE(WaitFor([&] { return FrameGeometry(window.winId()) == screen; }, 5000)) // no title bar above
                << FrameGeometry(window.winId()).x() << "," << FrameGeometry(window.winId()).y();
        } else {
            EXPECT_TRUE(window.windowHandle()->flags() & Qt::X11BypassWindowManagerHint);
        }
    }

    // The normal window: centred on the screen, its frame on it, asking for its decorations again.
    void ExpectNormalCentred(TfrmChrom &window)
    {
        const QRect available = window.screen()->availableGeometry();
        ASSERT_TRUE(WaitFor([&] { return window.geometry().center() == available.center(); }, 5000))
            << window.geometry().x() << "," << window.geometry().y();
        EXPECT_LT(window.width(), available.width());
        if (ManagerHasHints()) {
            // A title bar again, on the screen.
            const auto frame = [&] { return FrameGeometry(window.winId()); };
            ASSERT_TRUE(
                WaitFor([&] { return frame().height() > window.height() && available.contains(frame()); }, 5000))
                << frame().y() << " " << frame().height();
            EXPECT_FALSE(XProp(window.winId(), "_NET_WM_STATE").contains(QLatin1String("FULLSCREEN")));
            EXPECT_FALSE(AsksNoDecorations(window.winId())) << XProp(window.winId(), "_MOTIF_WM_HINTS").toStdString();
        }
    }

    ScriptedService service;
    TpcItem item;
};

// The runner's order: the window is mapped, and the item arrives before the manager has taken it.
TEST_F(FullScreenTest, ItemRightAfterShowIsFullScreenAndOnTop)
{
    TfrmChrom window;
    window.show();
    window.LoadItem(item);
    ExpectFullScreen(window);

    if (ManagerHasHints()) {
        QWidget other; // another program's window opens beneath the kiosk
        other.setWindowTitle(QStringLiteral("other"));
        other.show();
        ASSERT_TRUE(WaitFor([&] { return Stacking().contains(other.winId()); }, 5000));
        Pump(300);
        const QList<WId> stack = Stacking();
        EXPECT_GT(stack.indexOf(window.winId()), stack.indexOf(other.winId()));
    }

    window.ToggleFullScreen();
    ExpectNormalCentred(window);
}

// The manager's order: the item goes to the hidden window, which is then shown.
TEST_F(FullScreenTest, ItemBeforeShowIsFullScreenFromTheFirstMap)
{
    TfrmChrom window;
    window.LoadItem(item);
    window.show();
    ExpectFullScreen(window);
    window.ToggleFullScreen();
    ExpectNormalCentred(window);
    window.ToggleFullScreen(); // and in again from a normal, managed window
    ExpectFullScreen(window);
}

// The manager runs a windowed item in the window that a full-screen item was closed in (Alt+F4, the manager's close).
TEST_F(FullScreenTest, AWindowedItemAfterOneClosedInFullScreenOpensAsANormalWindow)
{
    TfrmChrom window;
    window.LoadItem(item);
    window.show();
    ExpectFullScreen(window);
    window.close();
    ASSERT_TRUE(WaitFor([&] { return !window.isVisible(); }));

    TpcItem windowed = item;
    windowed.AutoFullScreen = false;
    window.LoadItem(windowed);
    window.show();
    EXPECT_FALSE(window.IsFullScreen());
    ExpectNormalCentred(window);
}

} // namespace
