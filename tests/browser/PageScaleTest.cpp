/*
 * Checks how a page is zoomed to fit its window, from the arithmetic to the real browser. A probe
 * script asks the page for its design size, the reply is parsed and stored in the scaler, and the
 * scaler turns design and window size into a zoom level. The first tests call these steps
 * directly; the PageScaleTest ones let a window run them against served pages. The last part
 * covers designs kept in a file, which let a later run zoom a page before its probe has answered.
 */
#include "PageTestSupport.h"
#include "browser/KnownDesigns.h"
#include "browser/PageScaler.h"

#include <QFileInfo>
#include <QRegularExpression>
#include <QWebEngineHistory>
#include <QWebEnginePage>

#include <cmath>
#include <ios>

#include <sys/stat.h>

namespace {

// The script is compared character by character, with its line break and tab. Width and height are
// set between three fixed texts. A page without JPIC answers -1 in all five fields, which later
// counts as "no design".
TEST(PageProbe, IsBuiltFromItsThreeTextsWithTheBrowserSize)
{
    EXPECT_EQ(BuildPageProbe(1024, 768),
              QStringLiteral("(function(){if(window.hasOwnProperty(\"JPIC\")){setGuiLeft({ScrX:1024,ScrY:768});\n"
                             "Cef1Ext.JSRet( {w:JPIC.w,h:JPIC.h,m:JPIC.scalemode,vw:window.innerWidth,"
                             "vh:window.innerHeight});} else Cef1Ext.JSRet({w:-1,h:-1,m:-1,vw:-1,vh:-1});\t })();"));
}

struct ReplyCase {
    const char *text;
    bool accepted;
};

class ProbeReply : public ::testing::TestWithParam<ReplyCase> {};

// A reply of -1 is valid and says that the page has no design, while a size of 0 is refused. A
// missing vh, a number sent as text, and JSON that is no object are refused too.
TEST_P(ProbeReply, OnlyTheProbesObjectWithASizeIsTaken)
{
    EXPECT_EQ(ParseProbeReply(QString::fromUtf8(GetParam().text)).has_value(), GetParam().accepted);
}

INSTANTIATE_TEST_SUITE_P(Replies, ProbeReply,
                         ::testing::Values(ReplyCase{R"({"w":800,"h":600,"m":0,"vw":1024,"vh":768})", true},
                                           ReplyCase{R"({"w":-1,"h":-1,"m":-1,"vw":-1,"vh":-1})", true},
                                           ReplyCase{R"({"w":0,"h":600,"m":0,"vw":1024,"vh":768})", false},
                                           ReplyCase{R"({"w":800,"h":0,"m":0,"vw":1024,"vh":768})", false},
                                           ReplyCase{R"({"w":800,"h":600,"m":0,"vw":1024})", false},
                                           ReplyCase{R"({"w":"800","h":600,"m":0,"vw":1024,"vh":768})", false},
                                           ReplyCase{"[800,600]", false}, ReplyCase{"null", false},
                                           ReplyCase{"5", false}, ReplyCase{"garbage", false}));

// A level is a power of 1.2, so 172.8 % is level 3 because 1.2 * 1.2 * 1.2 = 1.728. Percentages
// are clamped before the conversion: 10 and -3 both give the level of 25 %, which also keeps zero
// and negative numbers out of the logarithm.
TEST(PercentToZoomLevel, ClampsTo25And500Percent)
{
    EXPECT_NEAR(PercentToZoomLevel(100), 0, 1e-12);
    EXPECT_NEAR(PercentToZoomLevel(172.8), 3, 1e-9);
    EXPECT_NEAR(PercentToZoomLevel(25), -7.6036, 1e-4);
    EXPECT_EQ(PercentToZoomLevel(10), PercentToZoomLevel(25));
    EXPECT_EQ(PercentToZoomLevel(-3), PercentToZoomLevel(25));
    EXPECT_NEAR(PercentToZoomLevel(500), 8.8275, 1e-4);
    EXPECT_EQ(PercentToZoomLevel(900), PercentToZoomLevel(500));
    EXPECT_NEAR(ZoomLevelToPercent(PercentToZoomLevel(127.71)), 127.71, 1e-9);
}

TEST(PageScaler, RatioIsLearnedOnceFromTheFirstReplyWithADesign)
{
    TPageScaler scaler;
    EXPECT_FALSE(scaler.FitPage(1024, 768, false)); // no reply yet
    // A reply without a design must not set the ratio, which stays 0 until a real one comes.
    scaler.StoreGuiInfo(-1, -1, -1, -1, -1, 1024);
    EXPECT_EQ(scaler.RatioX(), 0);
    scaler.StoreGuiInfo(800, 600, 0, 1024, 768, 1024);
    // This is 1023 / 1024.
    EXPECT_EQ(scaler.RatioX(), 0.9990234375);
    scaler.StoreGuiInfo(800, 600, 0, 800, 600, 1024); // another zoom or screen later
    EXPECT_EQ(scaler.RatioX(), 0.9990234375);
    EXPECT_EQ(scaler.DescribeGuiInfo(), QStringLiteral("RatioX=0.999,GuiMode=0,GuiWH=(800,600)"));
    // A reset forgets the design, so there is nothing to fit, but the learned ratio outlives it.
    scaler.ResetGuiInfo();
    EXPECT_FALSE(scaler.FitPage(1024, 768, false));
    EXPECT_EQ(scaler.RatioX(), 0.9990234375);
}

// The design of the last reply under a key is kept through resets, for a later load of that page only.
TEST(PageScaler, KnownDesignFitsOnlyItsOwnKey)
{
    TPageScaler scaler;
    EXPECT_FALSE(scaler.FitKnownDesign(QStringLiteral("看板"), 1024, 768, false));
    scaler.StoreGuiInfo(800, 600, 0, 1024, 768, 1024, QStringLiteral("看板"));
    // The live fit is taken before the reset, as the value that the kept design has to reproduce.
    const std::optional<TPageFit> live = scaler.FitPage(1024, 768, false);
    scaler.ResetGuiInfo();
    scaler.StoreGuiInfo(-1, -1, -1, -1, -1, 1024); // a page of no item, such as the status page
    const std::optional<TPageFit> known = scaler.FitKnownDesign(QStringLiteral("看板"), 1024, 768, false);
    ASSERT_TRUE(live && known);
    EXPECT_EQ(known->ZoomLevel, live->ZoomLevel);
    EXPECT_FALSE(scaler.FitKnownDesign(QStringLiteral("其他"), 1024, 768, false));
    EXPECT_FALSE(scaler.FitKnownDesign(QString(), 1024, 768, false));
    // With the key given, a reply of -1 speaks for that page and removes its design; the same
    // reply without a key, above, left it alone.
    scaler.StoreGuiInfo(-1, -1, -1, -1, -1, 1024, QStringLiteral("看板")); // the item's page lost its design
    EXPECT_FALSE(scaler.FitKnownDesign(QStringLiteral("看板"), 1024, 768, false));
}

// ---- against the stand-in's pages ----

class PageScaleTest : public PageTestBase {
  protected:
    // Shows a project and waits until its probe reply has been fitted.
    void ShowFitted(const QString &project, int width = 1024, int height = 768)
    {
        item = LoggedIn(project);
        Show(*item, width, height);
        // A page without a design leaves GuiMode at -1 and would let this wait run out, so tests
        // of such pages call Show themselves.
        ASSERT_TRUE(WaitFor([&] { return window->Scaler().GuiInfo().GuiMode >= 0; }));
    }

    // Show gets the item by reference, so the fixture keeps it for the whole test.
    std::unique_ptr<TpcItem> item;
};

// One pixel is taken off each side of the window: 1023 / 800 = 1.27875 and 767 / 600 = 1.27833.
// Fit mode takes the smaller, so that nothing is cut off, and multiplies it by the ratio 0.99902,
// which gives 127.71 %, or level 1.341.
TEST_F(PageScaleTest, FitModeShowsTheWholeDesign)
{
    ShowFitted(QStringLiteral("fit"));
    EXPECT_EQ(window->Scaler().RatioX(), 0.9990234375);
    EXPECT_NEAR(ZoomPercent(), 127.71, 0.005);
    EXPECT_NEAR(window->ZoomLevel(), 1.341, 0.0005);
    if (qEnvironmentVariableIsSet("QUV_SCREENSHOT_DIR")) {
        Pump(300); // let the zoomed frame paint
        window->grab().save(qEnvironmentVariable("QUV_SCREENSHOT_DIR") + "/fitted-page.png");
    }
}

// The same window gives 127.75 % here, which is the width's 1.27875 times the ratio, and not the
// smaller value of the height.
TEST_F(PageScaleTest, FillModeFillsTheWindow)
{
    ShowFitted(QStringLiteral("fill"));
    EXPECT_NEAR(ZoomPercent(), 127.75, 0.005);
}

TEST_F(PageScaleTest, ForcedScaleModeFitsAFillPage)
{
    // Set before the page is shown, so that its first fit already follows it. The result is the
    // 127.71 % of fit mode.
    mgr->Config.CfgForceScaleMode = 1;
    ShowFitted(QStringLiteral("fill"));
    EXPECT_NEAR(ZoomPercent(), 127.71, 0.005);
}

TEST_F(PageScaleTest, ZoomIsHeldBetween25And500Percent)
{
    // The design is 8000 by 6000, which would need 12.77 %.
    ShowFitted(QStringLiteral("huge"));
    EXPECT_NEAR(ZoomPercent(), 25, 1e-6);
    auto tiny = LoggedIn(QStringLiteral("tiny"));
    window->LoadItem(*tiny);
    // GuiMode is already set by the first page, so it can't tell when the second is fitted; the
    // wait looks at the zoom itself.
    ASSERT_TRUE(WaitFor([&] { return std::abs(ZoomPercent() - 500) < 1e-6; })) << ZoomPercent();
}

TEST_F(PageScaleTest, ResizedWindowIsFittedAgain)
{
    ShowFitted(QStringLiteral("fit"));
    window->resize(640, 600);
    ASSERT_TRUE(WaitFor([&] { return window->width() == 640; }));
    // Now the width is the tighter side: 639 / 800 = 0.799 against 599 / 600 = 0.998, so the zoom
    // is about 79.8 %.
    EXPECT_NEAR(ZoomPercent(), 639.0 / 800 * 0.9990234375 * 100, 0.005);
}

TEST_F(PageScaleTest, PageWithoutDesignStaysUnzoomed)
{
    item = LoggedIn(QStringLiteral("plain"));
    Show(*item);
    QStringList replies;
    QObject::connect(window.get(), &TfrmChrom::Cef1JSRet, [&](const QString &text) { replies << text; });
    // ShowFitted would wait in vain here, so the arrival of the probe's reply marks the moment
    // instead.
    ASSERT_TRUE(WaitFor([&] { return !replies.isEmpty(); }));
    EXPECT_EQ(replies[0], QStringLiteral(R"({"w":-1,"h":-1,"m":-1,"vw":-1,"vh":-1})"));
    EXPECT_EQ(window->Scaler().GuiInfo().GuiMode, -1);
    // Resizing is what triggers a new fit; without a design it has to leave the zoom at 100 %.
    window->resize(700, 500);
    ASSERT_TRUE(WaitFor([&] { return window->width() == 700; }));
    EXPECT_EQ(ZoomPercent(), 100);
}

TEST_F(PageScaleTest, FrameLoadEndProbesTheMainFrameAgain)
{
    item = LoggedIn(QStringLiteral("same"));
    Show(*item);
    int probes = 0;
    QObject::connect(window.get(), &TfrmChrom::Cef1JSRet, [&](const QString &) { ++probes; });
    ASSERT_TRUE(WaitFor([&] { return probes >= 2; })); // the page's load end and its frame's
}

TEST_F(PageScaleTest, MalformedRepliesChangeNothing)
{
    ShowFitted(QStringLiteral("fit"));
    bool done = false;
    // The text "done" is sent last. Once it has arrived, the replies before it have been handled
    // as well, and the checks below mean something.
    QObject::connect(window.get(), &TfrmChrom::Cef1JSRet, [&](const QString &text) { done |= text == "done"; });
    // The bad replies carry values that would show if they were taken, such as mode 1 or a width
    // of 9.
    window->Browser()->page()->runJavaScript(
        "Cef1Ext.JSRet('garbage'); Cef1Ext.JSRet({w:0,h:600,m:0,vw:1,vh:1}); Cef1Ext.JSRet({w:800,h:0,m:1,vw:1,vh:1});"
        "Cef1Ext.JSRet([1,2]); Cef1Ext.JSRet({w:9}); Cef1Ext.JSRet('done');");
    ASSERT_TRUE(WaitFor([&] { return done; }));
    EXPECT_EQ(window->Scaler().GuiInfo().GuiWidth, 800);
    EXPECT_EQ(window->Scaler().GuiInfo().GuiMode, 0);
    EXPECT_NEAR(ZoomPercent(), 127.71, 0.005);
}

// After the status page (at 100 %), the item's page is loaded at the zoom its design needs: it lays out fitted
// before its probe answers, so the probe finds the fitted inner width already.
TEST_F(PageScaleTest, ALaterLoadOfTheSameItemIsFittedBeforeItsProbe)
{
    ShowFitted(QStringLiteral("fit"));
    const double fitted = ZoomPercent();
    window->ShowStatusPage(QStringLiteral("<html><body>等待</body></html>"));
    // Both conditions matter: the design is out of use and the zoom is back at 100 %, so a fitted
    // zoom afterwards can't be a leftover.
    ASSERT_TRUE(WaitFor([&] { return window->Scaler().GuiInfo().GuiMode == -1 && ZoomPercent() == 100; }));

    QStringList replies;
    QObject::connect(window.get(), &TfrmChrom::Cef1JSRet, [&](const QString &text) { replies << text; });
    window->LoadItem(*item);
    // Read straight after LoadItem, before waiting for a reply, so the zoom can only come from the
    // remembered design.
    EXPECT_NEAR(ZoomPercent(), fitted, 0.005) << "the zoom was not set before the load";
    ASSERT_TRUE(WaitFor([&] { return !replies.isEmpty(); }));
    const std::optional<TGuiInfo> first = ParseProbeReply(replies.first());
    ASSERT_TRUE(first);
    // The first reply tells the width at which the page was laid out. For a browser 1024 wide at
    // 127.71 % that is about 802; a page laid out at 100 % would report about 1024.
    EXPECT_NEAR(first->ViewWidth, window->Browser()->width() * 100 / fitted, 2) << replies.first().toStdString();
}

// Beside the data file, not in whatever folder the program was started from.
TEST_F(PageScaleTest, ResizeLogGetsOneLinePerFitInTheDataFolder)
{
    const QString oldDir = QDir::currentPath();
    QTemporaryDir startFolder;
    // The working folder belongs to the whole process, so the old one is put back once the page is
    // fitted.
    ASSERT_TRUE(QDir::setCurrent(startFolder.path()));
    mgr->Config.CfgLogResize = 1;
    ShowFitted(QStringLiteral("huge"));
    QDir::setCurrent(oldDir);
    EXPECT_FALSE(QFile::exists(QDir(startFolder.path()).filePath(QStringLiteral("ResizeLog.txt"))));
    QFile log(QFileInfo(mgr->DefaultDataPath()).dir().filePath(QStringLiteral("ResizeLog.txt")));
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(log.readAll());
    ASSERT_TRUE(text.endsWith(QStringLiteral("\r\n")));
    // Cutting the final line end first keeps split from adding an empty last line, which the check
    // below would pick.
    const QStringList lines = text.chopped(2).split(QStringLiteral("\r\n"));
    // Unclamped percentage in the log, 25 % set.
    const QRegularExpression expected(
        QStringLiteral(R"(^\[\d\d:\d\d:\d\d\.\d\d\d\]DPI=%1,WinWH=\(1023,767\),FS=0,RatioX=0\.999,GuiMode=0,)"
                       R"(GuiWH=\(8000,6000\),ZPer=12\.77,ZLevel=-7\.604$)")
            .arg(ReadScreenDpi()));
    EXPECT_TRUE(expected.match(lines.last()).hasMatch()) << lines.last().toStdString();
}

} // namespace

namespace {

// Another item starts afresh: no way back to the last item's page, and 100 % whatever the last one was zoomed to.
TEST_F(PageTestBase, AnotherItemStartsWithNoHistoryAndNoZoom)
{
    auto project = LoggedIn(QStringLiteral("plain"));
    auto device = LoggedIn(QStringLiteral("10086001"), ItemTypeDevice);
    Show(*project);
    QWebEnginePage &page = *window->Browser()->page();
    ASSERT_TRUE(WaitFor([&] { return page.url().path() == QStringLiteral("/Gui") && !page.isLoading(); }));
    // Level 2 is 1.2 * 1.2 = 1.44, hence the check for more than 1.4. Without it, the final 1.0
    // could be a zoom that was never changed.
    window->SetZoomLevel(2);
    ASSERT_GT(window->Browser()->zoomFactor(), 1.4);

    window->LoadItem(*device);
    ASSERT_TRUE(WaitFor([&] { return page.url().path() == QStringLiteral("/ni") && !page.isLoading(); }));
    // The history may be cleared a little after the page has loaded, so this is waited for.
    EXPECT_TRUE(WaitFor([&] { return !page.history()->canGoBack(); }, 3000));
    EXPECT_DOUBLE_EQ(window->Browser()->zoomFactor(), 1.0);
}

// A design kept by an earlier run: the next run's window loads the page at its fitted zoom from the start.
TEST_F(PageScaleTest, TheNextRunLoadsAKnownPageFittedBeforeItsProbe)
{
    ShowFitted(QStringLiteral("fit"));
    const double fitted = ZoomPercent();
    supervisor.reset();
    // The scaler and what it learned go with the window. Show builds a new one, so the fit below
    // has to come from the data folder.
    window.reset(); // the program ends

    QStringList replies;
    Show(*item); // and starts again with the same data folder
    QObject::connect(window.get(), &TfrmChrom::Cef1JSRet, [&](const QString &text) { replies << text; });
    EXPECT_NEAR(ZoomPercent(), fitted, 0.005) << "the zoom was not set before the load";
    ASSERT_TRUE(WaitFor([&] { return !replies.isEmpty(); }));
    const std::optional<TGuiInfo> first = ParseProbeReply(replies.first());
    ASSERT_TRUE(first);
    EXPECT_NEAR(first->ViewWidth, window->Browser()->width() * 100 / fitted, 2) << replies.first().toStdString();
    EXPECT_NEAR(ZoomPercent(), fitted, 0.005);
}

// A kept design whose page no longer asks for a fit: the page ends at 100 % and the design is forgotten.
TEST_F(PageScaleTest, AKeptDesignThatThePageDroppedIsUndone)
{
    // A made-up design of 400 by 300 for a page that has none. In a 1024 by 768 window it asks for
    // about 255 %, far from the 100 % the page must end at.
    TKnownDesigns(dir.filePath(QStringLiteral("QuvDesk_designs.json")))
        .Keep(QStringLiteral("plain"), {TGuiInfo{1024, 768, 400, 300, 0}, 0.999, 1});
    item = LoggedIn(QStringLiteral("plain"));
    Show(*item);
    EXPECT_GT(ZoomPercent(), 200) << "the kept design was not used";
    ASSERT_TRUE(WaitFor([&] { return ZoomPercent() == 100; }));
    // A new object reads the file again, so this checks what is stored and not what the window
    // still remembers.
    EXPECT_FALSE(TKnownDesigns(dir.filePath(QStringLiteral("QuvDesk_designs.json")))
                     .Find(QStringLiteral("plain"), window->devicePixelRatioF()));
}

// The runner (the kiosk account) and the manager (an administrator) share the installed folder's designs: there the
// file is the group's to write, as the data file; elsewhere it is the owner's only.
TEST(KnownDesigns, TheFileIsWrittenForTheFoldersGroupInASetGroupIdFolder)
{
    const struct {
        mode_t folder;
        mode_t file;
    } cases[] = {{02770, 0660}, {0700, 0600}};
    // With this mask a newly created file would lose the group's write bit, so a result of 0660
    // shows that the mode is set explicitly.
    const mode_t oldUmask = ::umask(022);
    for (const auto &c : cases) {
        QTemporaryDir dir;
        ASSERT_EQ(::chmod(QFile::encodeName(dir.path()).constData(), c.folder), 0);
        const QString path = dir.filePath(QStringLiteral("QuvDesk_designs.json"));
        TKnownDesigns(path).Keep(QStringLiteral("看板"), {TGuiInfo{1024, 768, 800, 600, 1}, 0.999, 1});
        struct stat status {};
        ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &status), 0);
        // The mask 07777 drops the file type but keeps the special bits, so an unexpected one of
        // those fails too.
        EXPECT_EQ(status.st_mode & 07777, c.file) << std::oct << c.folder;
        // An update keeps the group's write permission.
        TKnownDesigns(path).Keep(QStringLiteral("看板"), {TGuiInfo{1024, 768, 640, 480, 1}, 0.999, 1});
        ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &status), 0);
        EXPECT_EQ(status.st_mode & 07777, c.file) << std::oct << c.folder;
        // The second Keep replaced the first design under the same key, width 800 by 640.
        EXPECT_EQ(TKnownDesigns(path).Find(QStringLiteral("看板"), 1)->Gui.GuiWidth, 640);
    }
    ::umask(oldUmask);
}

// The file is a cache: anything odd in it is no design, and a design measured on another screen is not used.
TEST(KnownDesigns, KeepsUsableDesignsAndIgnoresOddOnes)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("designs.json"));
    // Keep and Find run on separate objects, so the design has to travel through the file.
    TKnownDesigns(path).Keep(QStringLiteral("看板"), {TGuiInfo{1024, 768, 800, 600, 1}, 0.999, 1});
    const std::optional<TKnownDesign> kept = TKnownDesigns(path).Find(QStringLiteral("看板"), 1);
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->Gui.GuiWidth, 800);
    EXPECT_EQ(kept->Gui.GuiHeight, 600);
    EXPECT_EQ(kept->Gui.GuiMode, 1);
    EXPECT_EQ(kept->RatioX, 0.999);
    EXPECT_FALSE(TKnownDesigns(path).Find(QStringLiteral("看板"), 2)) << "measured at another pixel ratio";
    EXPECT_FALSE(TKnownDesigns(path).Find(QStringLiteral("其他"), 1));

    // In turn: no JSON, a width of 0, a negative ratio, a width sent as text, and an array where
    // an object belongs. Each replaces the whole file, and Find must answer with nothing.
    for (const QByteArray &odd :
         {QByteArray("not json"), QByteArray(R"({"看板": {"w": 0, "h": 600, "m": 0, "ratioX": 1, "pixelRatio": 1}})"),
          QByteArray(R"({"看板": {"w": 800, "h": 600, "m": 0, "ratioX": -1, "pixelRatio": 1}})"),
          QByteArray(R"({"看板": {"w": "800", "h": 600, "m": 0, "ratioX": 1, "pixelRatio": 1}})"),
          QByteArray(R"({"看板": [800, 600]})")}) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(odd);
        file.close();
        EXPECT_FALSE(TKnownDesigns(path).Find(QStringLiteral("看板"), 1)) << odd.toStdString();
    }
    // No result is checked here; the call just has to return when there is no path to write to.
    TKnownDesigns(QString()).Keep(QStringLiteral("看板"), {TGuiInfo{1024, 768, 800, 600, 1}, 0.999, 1}); // no file
}

} // namespace
