/*
 * Checks which entries the program adds to a page's context menu and what its commands do to the
 * window. The caption tests fill a plain QMenu through Commands().AppendTo() and compare the texts
 * in order, so no popup is needed; one test makes a real right click to cover the path through the
 * engine. The command tests first bring a page up until its scaling information is there, then
 * call Commands().Run() directly and read zoom, full-screen state, page requests or URL. Prompts
 * are answered from a queue that has to be filled before the command that asks.
 */
#include "CurlClient.h"
#include "MenuCaptions.h"
#include "PageTestSupport.h"
#include "browser/ChromView.h"
#include "common/MessageDialogs.h"
#include "kiosk/KioskMenu.h"

#include <QApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMenu>
#include <QProcess>
#include <QWebEnginePage>
#include <QWindow>

#include <cmath>

namespace {

// One row of the caption table: the state to set up and the exact captions expected, in order,
// with "-" for a separator.
struct MenuCase {
    const char *name;
    bool itemShown;
    bool useZoom;
    qint32 type;
    bool fullScreen;
    bool devMode;
    QStringList expected;
};

class ContextMenuEntries : public PageTestBase, public ::testing::WithParamInterface<MenuCase> {};

TEST_P(ContextMenuEntries, FollowTheItemFullScreenAndDeveloperMode)
{
    const MenuCase &c = GetParam();
    // Developer mode, zoom use and type are all set before the menu is built, since AppendTo()
    // runs just once here and its result is what gets compared.
    mgr->Config.CfgDevMode = c.devMode ? 1 : 0;
    auto item = LoggedIn(QStringLiteral("plain"));
    item->UseZoom = c.useZoom;
    item->Type = c.type;
    Show(*item);
    // The item is shown first and then closed, so this row tests a window that had an item with
    // zoom on, and the zoom group must still be gone.
    if (!c.itemShown)
        window->CloseItem();
    if (c.fullScreen)
        window->ToggleFullScreen();
    QMenu menu;
    window->Commands().AppendTo(menu);
    EXPECT_EQ(Captions(menu), c.expected);
}

// Shared by the zoom rows, whose first entry alone depends on the type: Lumiface items get the
// automatic fit there, devices and groups the zoom reset. The closing separator parts the group
// from the entries that follow.
const QStringList ZoomGroupTail = {"放大", "缩小", "缩放到百分比...", "-"};

INSTANTIATE_TEST_SUITE_P(
    Cases, ContextMenuEntries,
    ::testing::Values(
        MenuCase{"Plain", true, false, ItemTypeLumiface, false, false, {"强制刷新", "全屏模式", "关闭"}},
        MenuCase{"LumifaceZoom", true, true, ItemTypeLumiface, false, false,
                 QStringList{"自适应缩放"} + ZoomGroupTail + QStringList{"强制刷新", "全屏模式", "关闭"}},
        MenuCase{"DeviceZoom", true, true, ItemTypeDevice, false, false,
                 QStringList{"缩放还原"} + ZoomGroupTail + QStringList{"强制刷新", "全屏模式", "关闭"}},
        MenuCase{"GroupZoom", true, true, ItemTypeGroup, false, false,
                 QStringList{"缩放还原"} + ZoomGroupTail + QStringList{"强制刷新", "全屏模式", "关闭"}},
        MenuCase{"FullScreen", true, false, ItemTypeLumiface, true, false, {"强制刷新", "退出全屏", "关闭"}},
        MenuCase{"DevMode",
                 true,
                 false,
                 ItemTypeLumiface,
                 false,
                 true,
                 {"强制刷新", "全屏模式", "关闭", "-", "DevTools", "TestOpenURL"}},
        MenuCase{"NoItemNoZoomGroup", false, true, ItemTypeLumiface, false, false, {"强制刷新", "全屏模式", "关闭"}}),
    [](const auto &info) { return std::string(info.param.name); });

// In full screen the engine's entries that make no sense on a kiosk go; a separator parts its entries from ours.
TEST_F(PageTestBase, KioskMenuDropsEngineEntriesUnfitForIt)
{
    auto item = LoggedIn(QStringLiteral("plain"));
    Show(*item);
    QWebEnginePage &page = *window->Browser()->page();
    // Waits for the address as well as for the end of loading, because a page that has not started
    // yet is not loading either.
    ASSERT_TRUE(WaitFor([&] { return page.url().path() == QStringLiteral("/Gui") && !page.isLoading(); }));
    QMenu menu;
    // These are the page's own actions, so their captions are the engine's; the expected list
    // below asks the page for the Reload text instead of spelling it out.
    for (QWebEnginePage::WebAction action :
         {QWebEnginePage::Back, QWebEnginePage::Forward, QWebEnginePage::Reload, QWebEnginePage::SavePage})
        menu.addAction(page.action(action));
    menu.addSeparator();
    menu.addAction(page.action(QWebEnginePage::ViewSource));
    window->Commands().AppendTo(menu);
    const QStringList built = Captions(menu);
    TKioskMenu(*window, mgr->Config).Trim(menu); // out of full screen it stays as built
    EXPECT_EQ(Captions(menu), built);
    // Back, Forward, SavePage and ViewSource go. Of the engine's part, Reload and one separator
    // stay in front of the three own entries.
    RemoveEntriesUnfitForKiosk(menu, page);
    EXPECT_EQ(Captions(menu),
              QStringList({page.action(QWebEnginePage::Reload)->text(), "-", "强制刷新", "全屏模式", "关闭"}));

    // The menu the window shows in full screen, through its signal.
    window->ToggleFullScreen();
    TKioskMenu kiosk(*window, mgr->Config);
    QMenu shown;
    shown.addAction(page.action(QWebEnginePage::ViewSource));
    // Emitting by hand stands in for the engine building a menu. The entries are compared straight
    // after, so the handling has to be finished when emit returns. With ViewSource gone nothing
    // precedes the own entries, and no separator may lead the menu.
    emit static_cast<TChromView *>(window->Browser())->ContextMenuBuilt(&shown);
    EXPECT_EQ(Captions(shown), QStringList({"强制刷新", "退出全屏", "关闭"}));
}

class ContextMenuCommands : public PageTestBase {
  protected:
    void ShowFitted()
    {
        item = LoggedIn(QStringLiteral("fit"));
        item->UseZoom = true;
        Show(*item);
        // The zoom tests need the page's own measurements; GuiMode stays negative until they are
        // known, so commands run only after that.
        ASSERT_TRUE(WaitFor([&] { return window->Scaler().GuiInfo().GuiMode >= 0; }));
    }

    // The running total of page requests the service has seen; compare it with an earlier reading
    // to detect a reload.
    int PageRequests() { return cloud->Requests(client, "/Gui"); }

    // Held by the fixture because the window gives this same object's address back from
    // ShownItem().
    std::unique_ptr<TpcItem> item;
    CurlClient client;
    // Replaces the real dialogs for the whole test: each prompt takes the next queued answer,
    // counts as cancelled when none is left, and is recorded in Shown() either way.
    DialogSeam seam;
};

TEST_F(ContextMenuCommands, RightClickShowsThePagesEntriesThenTheProgramsOwn)
{
    ShowFitted();
    const QPoint centre = window->Browser()->mapToGlobal(window->Browser()->rect().center());
    // The click comes from outside the process, so it needs global coordinates; button 3 is the
    // right one. execute() waits for the tool and gives a nonzero result if it cannot be started,
    // which ends the test here.
    ASSERT_EQ(QProcess::execute(QStringLiteral("xdotool"),
                                {"mousemove", QString::number(centre.x()), QString::number(centre.y()), "click", "3"}),
              0);
    QMenu *menu = nullptr;
    // The popup appears only as events are processed, so it is polled for, and the condition
    // stores it for the checks below.
    ASSERT_TRUE(WaitFor([&] { return (menu = qobject_cast<QMenu *>(QApplication::activePopupWidget())) != nullptr; }));
    const QStringList captions = Captions(*menu);
    // The program's part has 8 captions, so 10 leaves room for at least one engine entry and a
    // separator. It also keeps the start index below from going negative: with 10 captions, mid(2)
    // is compared.
    ASSERT_GE(captions.size(), 10);
    const QStringList ours = {"自适应缩放", "放大", "缩小", "缩放到百分比...", "-", "强制刷新", "全屏模式", "关闭"};
    EXPECT_EQ(captions.mid(captions.size() - ours.size()), ours);
    EXPECT_NE(captions.first(), ours.first()); // the engine's own entries come first
    if (qEnvironmentVariableIsSet("QUV_SCREENSHOT_DIR"))
        menu->grab().save(qEnvironmentVariable("QUV_SCREENSHOT_DIR") + "/context-menu.png");
    // An open popup would keep hold of the input, so it is closed before the fixture is torn down.
    menu->close();
}

TEST_F(ContextMenuCommands, ZoomInAndOutGoByWholeLevels)
{
    ShowFitted();
    window->Commands().Run(TContextCommands::CMD_ZOOM_RESET);
    EXPECT_DOUBLE_EQ(ZoomPercent(), 100);
    for (int i = 0; i < 3; ++i)
        window->Commands().Run(TContextCommands::CMD_ZOOM_IN);
    // A level multiplies the size by 1.2: three steps from 100 give 100 × 1.2³ = 172.8, and three
    // steps back return to 100. The tolerance absorbs floating-point rounding.
    EXPECT_NEAR(window->ZoomLevel(), 3, 1e-9);
    EXPECT_NEAR(ZoomPercent(), 172.8, 1e-9);
    for (int i = 0; i < 3; ++i)
        window->Commands().Run(TContextCommands::CMD_ZOOM_OUT);
    EXPECT_NEAR(ZoomPercent(), 100, 1e-9);
    window->Commands().Run(TContextCommands::CMD_AUTO_FIT);
    // The fitted zoom lies between whole levels, at about 1.34, so the command must set the exact
    // factor and not round to a step.
    EXPECT_NEAR(ZoomPercent(), 127.71, 0.005);
}

TEST_F(ContextMenuCommands, TypedPercentageIsTakenOnlyWhenItIsANumber)
{
    ShowFitted();
    window->Commands().Run(TContextCommands::CMD_ZOOM_RESET);
    window->Commands().Run(TContextCommands::CMD_ZOOM_PERCENT); // nothing queued: cancelled
    EXPECT_DOUBLE_EQ(ZoomPercent(), 100);
    // Accepted but not a number: the zoom must stay at 100, just as after the cancelled prompt.
    seam.Answer(true, QStringLiteral("abc"));
    window->Commands().Run(TContextCommands::CMD_ZOOM_PERCENT);
    EXPECT_DOUBLE_EQ(ZoomPercent(), 100);
    seam.Answer(true, QStringLiteral("150"));
    window->Commands().Run(TContextCommands::CMD_ZOOM_PERCENT);
    EXPECT_DOUBLE_EQ(ZoomPercent(), 150);
    // The cancelled and the rejected prompt were shown too, so the accepted one is the third. The
    // size is asserted first because index 2 is read next.
    ASSERT_EQ(seam.Shown().size(), 3u);
    EXPECT_EQ(seam.Shown()[2].Caption, QStringLiteral("询问"));
    EXPECT_EQ(seam.Shown()[2].Text, QStringLiteral("请输入缩放百分比"));
}

TEST_F(ContextMenuCommands, FullScreenReloadAndClose)
{
    ShowFitted();
    // Kept to prove that full screen and the prompt leave the native window in place; a change of
    // window flags can otherwise make Qt create a new one.
    const WId nativeWindow = window->winId();
    window->Commands().Run(TContextCommands::CMD_LEAVE_FULLSCREEN); // not in full screen: nothing
    EXPECT_FALSE(window->IsFullScreen());
    window->Commands().Run(TContextCommands::CMD_ENTER_FULLSCREEN);
    EXPECT_TRUE(window->IsFullScreen());
    // Entering twice must not act as a toggle and leave full screen again.
    window->Commands().Run(TContextCommands::CMD_ENTER_FULLSCREEN);
    EXPECT_TRUE(window->IsFullScreen());

    // A prompt over the full-screen window gives the on-top state back afterwards.
    window->Commands().Run(TContextCommands::CMD_ZOOM_PERCENT);
    EXPECT_TRUE(window->windowHandle()->flags() & Qt::WindowStaysOnTopHint);
    EXPECT_EQ(window->winId(), nativeWindow);

    // Read just before the command, so that earlier loads do not count and exactly one new request
    // is expected.
    const int before = PageRequests();
    window->Commands().Run(TContextCommands::CMD_FORCE_RELOAD);
    EXPECT_TRUE(WaitFor([&] { return PageRequests() == before + 1; }));

    window->Commands().Run(TContextCommands::CMD_LEAVE_FULLSCREEN);
    EXPECT_FALSE(window->IsFullScreen());
    window->Commands().Run(TContextCommands::CMD_CLOSE);
    EXPECT_FALSE(window->isVisible());
    EXPECT_EQ(window->ShownItem(), nullptr);
}

TEST_F(ContextMenuCommands, TestOpenUrlLoadsWhatWasTyped)
{
    ShowFitted();
    const QUrl shown = window->Browser()->url();
    window->Commands().Run(TContextCommands::CMD_TEST_OPEN_URL); // cancelled
    seam.Answer(true, QString());
    window->Commands().Run(TContextCommands::CMD_TEST_OPEN_URL); // empty
    // Nothing signals that no load happened, so a wrongly started one gets 300 ms to show itself.
    Pump(300);
    EXPECT_EQ(window->Browser()->url(), shown);
    seam.Answer(true, QStringLiteral("about:blank"));
    window->Commands().Run(TContextCommands::CMD_TEST_OPEN_URL);
    EXPECT_TRUE(WaitFor([&] { return window->Browser()->url() == QUrl(QStringLiteral("about:blank")); }));
    ASSERT_EQ(seam.Shown().size(), 3u);
    EXPECT_EQ(seam.Shown()[0].Text, QStringLiteral("请输入需要打开的网址"));
    // Opening another address replaces only the page; the window still counts the same item as
    // shown.
    EXPECT_EQ(window->ShownItem(), item.get());
}

TEST_F(ContextMenuCommands, DevToolsOpenInAWindowOfTheirOwn)
{
    ShowFitted();
    // The view does not exist until the command first asks for it.
    EXPECT_EQ(window->Commands().DevTools(), nullptr);
    window->Commands().Run(TContextCommands::CMD_DEVTOOLS);
    ASSERT_NE(window->Commands().DevTools(), nullptr);
    EXPECT_TRUE(window->Commands().DevTools()->isWindow());
    EXPECT_TRUE(window->Commands().DevTools()->isVisible());
    // Ties the tools to the page on display, not merely to some open window.
    EXPECT_EQ(window->Commands().DevTools()->page()->inspectedPage(), window->Browser()->page());
    EXPECT_TRUE(WaitFor([&] { return window->Commands().DevTools()->url().scheme() == QStringLiteral("devtools"); }))
        << window->Commands().DevTools()->url().toString().toStdString();
}

} // namespace
