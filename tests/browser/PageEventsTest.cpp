/*
 * Drives a real browser window against a fake cloud and checks how the program reacts to what a
 * page does: dialogs, downloads, new windows and a session that has run out. A test shows an item
 * through ShowLoaded, acts on the page with Eval or on the window directly, then waits for the
 * effect. Two counters serve as evidence: the dialogs recorded by the seam and the requests the
 * cloud received per path. Dialog answers have to be queued before the action that opens the
 * dialog. Where something must not happen, the test pumps events for a while and then checks the
 * counts.
 */
#include "CurlClient.h"
#include "PageTestSupport.h"
#include "common/MessageDialogs.h"
#include "kiosk/FullScreenPopups.h"

#include <QApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QWebEnginePage>
#include <QWindow>

namespace {

class PageEventsTest : public PageTestBase {
  protected:
    // Shows a project and waits for its main frame to finish loading.
    void ShowLoaded(const QString &project, qint32 type = ItemTypeLumiface, bool autoKeepLog = false)
    {
        // The item is kept in the fixture because Show gets it by reference; it has to outlive
        // this helper.
        item = LoggedIn(project, type);
        item->AutoKeepLog = autoKeepLog;
        Show(*item);
        bool loaded = false;
        // The window exists only after Show, so the signal can't be connected earlier. A load that
        // ends with false does not finish the wait.
        QObject::connect(window.get(), &TfrmChrom::PageLoaded, [&](bool ok) { loaded |= ok; });
        ASSERT_TRUE(WaitFor([&] { return loaded; }));
        // The lambda writes to a local variable, so it must be gone before the return. Null
        // receiver and method cut all connections to this signal of the window, so a test connects
        // its own PageLoaded handler after ShowLoaded.
        QObject::disconnect(window.get(), &TfrmChrom::PageLoaded, nullptr, nullptr);
    }

    // Runs a script in the page and waits for its value, as text.
    QString Eval(const QString &script)
    {
        QString value;
        bool done = false;
        // The result comes back later through the event loop, hence the flag. An undefined value
        // becomes an empty text.
        window->Browser()->page()->runJavaScript(script, [&](const QVariant &result) {
            value = result.toString();
            done = true;
        });
        // EXPECT and not ASSERT, because ASSERT needs a function that returns void.
        EXPECT_TRUE(WaitFor([&] { return done; }));
        return value;
    }

    int Requests(const char *path) { return cloud->Requests(client, path); }

    std::unique_ptr<TpcItem> item;
    CurlClient client;
    DialogSeam seam;
};

// One dialog with the user's reply: answerOk and typed go into the seam, pageGets is what the
// page's script then reports, and asked is the text the dialog must have shown.
struct DialogCase {
    const char *name;
    const char *button;
    bool answerOk;
    const char *typed;
    const char *pageGets;
    const char *asked;
};

class PageDialogs : public PageEventsTest, public ::testing::WithParamInterface<DialogCase> {};

TEST_P(PageDialogs, AreAnsweredThroughTheDesktopDialogs)
{
    const DialogCase &c = GetParam();
    ShowLoaded(QStringLiteral("dialogs"));
    seam.Answer(c.answerOk, QString::fromUtf8(c.typed));
    // Clearing dialogResult first keeps an older value from ending the wait below. The closing 0
    // gives the script a plain value to return.
    Eval(QStringLiteral("window.dialogResult = undefined; document.getElementById('%1').click(); 0")
             .arg(QLatin1String(c.button)));
    QString result;
    // While the page has no result the script yields an empty text, so the wait asks again with a
    // new Eval.
    ASSERT_TRUE(WaitFor([&] { return !(result = Eval(QStringLiteral("window.dialogResult || ''"))).isEmpty(); }));
    EXPECT_EQ(result, QString::fromUtf8(c.pageGets));
    // The size is asserted before the first entry is read; it also shows that one click opened one
    // dialog.
    ASSERT_EQ(seam.Shown().size(), 1u);
    EXPECT_EQ(seam.Shown()[0].Text, QString::fromUtf8(c.asked));
}

// An alert reports done although its answer is false. A cancelled prompt gives the page an empty
// string, and the queued text "ignored" must not get through.
INSTANTIATE_TEST_SUITE_P(
    Kinds, PageDialogs,
    ::testing::Values(DialogCase{"Alert", "alert", false, "", "alert:done", "提示：这是一条消息"},
                      DialogCase{"ConfirmOk", "confirm", true, "", "confirm:true", "确定要继续吗？"},
                      DialogCase{"ConfirmCancel", "confirm", false, "", "confirm:false", "确定要继续吗？"},
                      DialogCase{"PromptTyped", "prompt", true, "你好", "prompt:\"你好\"", "请输入文字"},
                      DialogCase{"PromptCancelled", "prompt", false, "ignored", "prompt:\"\"", "请输入文字"}),
    [](const auto &info) { return std::string(info.param.name); });

// Both slash and backslash separate folders, on whatever system the test runs, so a name offered
// by a page can't lead out of a folder. A path that ends in a separator leaves an empty name.
TEST(BareFileName, DropsEveryFolder)
{
    EXPECT_EQ(BareFileName(QStringLiteral("report.txt")), QStringLiteral("report.txt"));
    EXPECT_EQ(BareFileName(QStringLiteral("/etc/cron.d/x")), QStringLiteral("x"));
    EXPECT_EQ(BareFileName(QStringLiteral("..\\..\\报告.txt")), QStringLiteral("报告.txt"));
    EXPECT_EQ(BareFileName(QStringLiteral("dir/")), QString());
}

TEST_F(PageEventsTest, DownloadGoesToTheChosenPath)
{
    ShowLoaded(QStringLiteral("download"));
    // The chosen name differs from the offered one, so a file saved under the page's own name
    // would not pass.
    const QString target = dir.filePath(QStringLiteral("saved-报告.txt"));
    seam.Answer(true, target);
    Eval(QStringLiteral("document.getElementById('download-cjk').click(); 0"));
    // Comparing the whole content, not just the file's existence, keeps the wait going while the
    // download is still being written.
    ASSERT_TRUE(WaitFor([&] {
        QFile file(target);
        return file.open(QIODevice::ReadOnly) && file.readAll() == "fakecloud download 报告.txt\n";
    }));
    ASSERT_EQ(seam.Shown().size(), 1u); // no second dialog
    EXPECT_EQ(seam.Shown()[0].Text, QStringLiteral("报告.txt"));
}

TEST_F(PageEventsTest, CancelledDownloadLeavesNoFile)
{
    ShowLoaded(QStringLiteral("download"));
    // The folder may already hold files of the test's own, so the listing is compared with this
    // one and not with an empty list.
    const QStringList before = QDir(dir.path()).entryList(QDir::Files);
    Eval(QStringLiteral("document.getElementById('download').click(); 0")); // nothing queued: cancelled
    ASSERT_TRUE(WaitFor([&] { return seam.Shown().size() == 1; }));
    // A file that must not appear can't be waited for; this gives a wrong download time to show
    // up.
    Pump(500);
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), before);
}

TEST_F(PageEventsTest, WindowOpenedByThePageShowsOnItsOwn)
{
    ShowLoaded(QStringLiteral("popup"));
    Eval(QStringLiteral("document.getElementById('open').click(); 0"));
    ASSERT_TRUE(WaitFor([&] { return window->PageHost().Popups().size() == 1; }));
    QWebEngineView *popup = window->PageHost().Popups()[0];
    EXPECT_TRUE(popup->isWindow());
    EXPECT_TRUE(popup->isVisible());
    // The view is there before its address has loaded, so the path needs a wait of its own.
    EXPECT_TRUE(WaitFor([&] { return popup->url().path() == QStringLiteral("/frame"); }))
        << popup->url().toString().toStdString();
}

// In full screen no window may open over the kiosk: the item's own address loads in its page.
TEST_F(PageEventsTest, WindowOpenedInFullScreenLoadsInThePage)
{
    ShowLoaded(QStringLiteral("popup"));
    TFullScreenPopups popups(*window, mgr->Config);
    // The policy has to be in place before the click, since it decides what becomes of the window
    // the page asks for.
    window->PageHost().SetPopupPolicy(&popups);
    window->ToggleFullScreen();
    Eval(QStringLiteral("document.getElementById('open').click(); 0"));
    EXPECT_TRUE(WaitFor([&] { return window->Browser()->url().path() == QStringLiteral("/frame"); }))
        << window->Browser()->url().toString().toStdString();
    // Checked after the page has reached /frame, when the request for a window has already been
    // dealt with.
    EXPECT_TRUE(window->PageHost().Popups().isEmpty());
}

TEST(PopupPolicy, OnlyTheItemsServerCounts)
{
    const QUrl server(QStringLiteral("http://127.0.0.1:8080"));
    EXPECT_TRUE(IsOnServer(QUrl(QStringLiteral("http://127.0.0.1:8080/frame?SID=1")), server));
    EXPECT_FALSE(IsOnServer(QUrl(QStringLiteral("http://127.0.0.1:8081/frame")), server));
    EXPECT_FALSE(IsOnServer(QUrl(QStringLiteral("https://127.0.0.1:8080/frame")), server));
    EXPECT_FALSE(IsOnServer(QUrl(QStringLiteral("http://example.org:8080/")), server));
    EXPECT_TRUE(IsOnServer(QUrl(QStringLiteral("http://HOST/x")), QUrl(QStringLiteral("http://host:80"))));
    EXPECT_FALSE(IsOnServer(QUrl(QStringLiteral("view-source:http://127.0.0.1:8080/")), server));
}

// loginPath is the cloud path by which this type of item logs in; its request count shows whether
// a second login took place.
struct ReloginCase {
    const char *name;
    const char *account;
    qint32 type;
    bool autoKeepLog;
    const char *loginPath;
    bool relogin;
};

class ExpiredSession : public PageEventsTest, public ::testing::WithParamInterface<ReloginCase> {};

TEST_P(ExpiredSession, LogsInAgainOnlyForALumifaceItemThatKeepsItsLogin)
{
    const ReloginCase &c = GetParam();
    ShowLoaded(QString::fromUtf8(c.account), c.type, c.autoKeepLog);
    const QString oldSid = item->Session().SessionID;
    ASSERT_EQ(Requests(c.loginPath), 1);
    // The cloud drops its sessions while the item still holds the old SessionID, so the reload is
    // what discovers the loss.
    client.Get(cloud->HttpBase() + "/admin/expire-all");
    window->ReloadIgnoringCache();
    if (c.relogin) {
        ASSERT_TRUE(WaitFor([&] { return item->Session().SessionID != oldSid; }));
        EXPECT_TRUE(WaitFor([&] { return window->Browser()->url().toString() == item->PageURL(); }));
        // Leaves time for a surplus login or a late error page, which the exact counts below would
        // then reveal.
        Pump(1000);
        EXPECT_EQ(Requests(c.loginPath), 2); // exactly one re-login
        EXPECT_EQ(Requests("/wexerror"), 0); // stopped before it loaded: the old page stayed on screen
    } else {
        ASSERT_TRUE(WaitFor([&] { return Requests("/wexerror") >= 1; }));
        Pump(1000);
        EXPECT_EQ(Requests(c.loginPath), 1);
        EXPECT_EQ(item->Session().SessionID, oldSid);
        // Without a new login the error page stays in the window and the item keeps its dead
        // session.
        EXPECT_TRUE(window->Browser()->url().toString().contains(QStringLiteral("/wexerror?WexCode=8&")));
    }
}

// A new login needs both conditions: the second case lacks AutoKeepLog, and the third has it but
// is a device.
INSTANTIATE_TEST_SUITE_P(
    Items, ExpiredSession,
    ::testing::Values(ReloginCase{"LumifaceKeepingLogin", "fit", ItemTypeLumiface, true, "/login", true},
                      ReloginCase{"LumifaceWithoutKeepLog", "fit", ItemTypeLumiface, false, "/login", false},
                      ReloginCase{"DeviceKeepingLogin", "10086001", ItemTypeDevice, true, "/exlog", false}),
    [](const auto &info) { return std::string(info.param.name); });

// A quick login must not start the new page's load before the stopped one has ended: that end would arrive
// in the middle of the new load. Each cycle checks the order; the new page's load end must follow every time.
TEST_F(PageEventsTest, ReloginLoadsTheNewPageOnlyAfterTheStoppedLoadHasEnded)
{
    ShowLoaded(QStringLiteral("fit"), ItemTypeLumiface, true);
    QStringList events;
    QObject::connect(window.get(), &TfrmChrom::PageLoaded, [&](bool ok) { events << (ok ? "loaded" : "stopped"); });
    QObject::connect(window->Browser(), &QWebEngineView::loadStarted, [&] { events << "loading"; });
    // The order depends on timing, so one good cycle proves little.
    for (int cycle = 0; cycle < 5; ++cycle) {
        SCOPED_TRACE(cycle);
        events.clear();
        const QString oldSid = item->Session().SessionID;
        client.Get(cloud->HttpBase() + "/admin/expire-all");
        window->ReloadIgnoringCache();
        // The last event alone is not enough: the session must be a new one and the supervisor
        // must have settled before the next cycle expires it again.
        ASSERT_TRUE(WaitFor([&] {
            return item->Session().SessionID != oldSid && events.endsWith(QStringLiteral("loaded")) &&
                   supervisor->Status().State == TSupervisorState::Shown;
        })) << events.join(' ').toStdString();
        // The stopped navigation may have announced its own start before it was stopped.
        const qsizetype stopped = events.indexOf(QStringLiteral("stopped"));
        // indexOf gives -1 if no load was stopped, and mid would then not start at the stopped
        // load.
        ASSERT_GE(stopped, 0) << events.join(' ').toStdString();
        // For loading, stopped, loading, loaded the index is 1, and the part from there on must be
        // exactly these three events.
        EXPECT_EQ(events.mid(stopped), QStringList({"stopped", "loading", "loaded"}));
    }
    EXPECT_EQ(Requests("/wexerror"), 0);
}

TEST_F(PageEventsTest, ReloginKeepsAFullScreenWindowInFullScreen)
{
    ShowLoaded(QStringLiteral("fit"), ItemTypeLumiface, true);
    window->ToggleFullScreen();
    const QString oldSid = item->Session().SessionID;
    client.Get(cloud->HttpBase() + "/admin/expire-all");
    window->ReloadIgnoringCache();
    // Three requests for /Gui: the first load, the reload with the expired session and the load
    // after the new login.
    ASSERT_TRUE(WaitFor([&] { return item->Session().SessionID != oldSid && Requests("/Gui") >= 3; }));
    EXPECT_TRUE(window->IsFullScreen());
    EXPECT_TRUE(window->windowHandle()->flags() & Qt::WindowStaysOnTopHint);
}

// Here only the frame meets the error page, yet the main page must end at the address of the new
// session.
TEST_F(PageEventsTest, ErrorPageInsideAFrameLogsTheWindowInAgain)
{
    ShowLoaded(QStringLiteral("same"), ItemTypeLumiface, true);
    const QString oldSid = item->Session().SessionID;
    client.Get(cloud->HttpBase() + "/admin/expire-all");
    Eval(QStringLiteral("document.getElementById('reload-frame').click(); 0"));
    ASSERT_TRUE(WaitFor([&] { return item->Session().SessionID != oldSid; }));
    EXPECT_TRUE(WaitFor([&] { return window->Browser()->url().toString() == item->PageURL(); }));
    EXPECT_EQ(Requests("/login"), 2);
}

// pathAndQuery is appended to the cloud's address; relogin tells whether that address must count
// as the expired session's error page.
struct MarkerCase {
    const char *name;
    const char *pathAndQuery;
    bool relogin;
};

class ErrorPageMarker : public PageEventsTest, public ::testing::WithParamInterface<MarkerCase> {};

TEST_P(ErrorPageMarker, MustBeFollowedByAnAmpersand)
{
    mgr->Config.CfgDevMode = 1;
    ShowLoaded(QStringLiteral("fit"), ItemTypeLumiface, true);
    // The command asks for an address in a dialog, so the address to open is queued as the typed
    // answer.
    seam.Answer(true, cloud->HttpBase() + QString::fromUtf8(GetParam().pathAndQuery));
    window->Commands().Run(TContextCommands::CMD_TEST_OPEN_URL);
    if (GetParam().relogin) {
        ASSERT_TRUE(WaitFor([&] { return Requests("/login") == 2; }));
    } else {
        ASSERT_TRUE(WaitFor([&] { return Requests("/wexerror") == 1; }));
    }
    // The counts are read again after a pause: a matching address gives two logins and no
    // /wexerror request, another one gives one of each.
    Pump(800);
    EXPECT_EQ(Requests("/login"), GetParam().relogin ? 2 : 1);
    EXPECT_EQ(Requests("/wexerror"), GetParam().relogin ? 0 : 1);
}

// Only code 8 followed by an ampersand matches. The same code at the very end of the address opens
// as an ordinary page, and so does code 9.
INSTANTIATE_TEST_SUITE_P(Addresses, ErrorPageMarker,
                         ::testing::Values(MarkerCase{"WithFurtherQuery", "/wexerror?WexCode=8&from=x&y=1", true},
                                           MarkerCase{"WithoutAmpersand", "/wexerror?WexCode=8", false},
                                           MarkerCase{"OtherCode", "/wexerror?WexCode=9&from=x", false}),
                         [](const auto &info) { return std::string(info.param.name); });

} // namespace
