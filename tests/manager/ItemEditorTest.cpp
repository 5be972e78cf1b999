/*
 * Drives the item editor through the manager window and checks what a confirmed, refused or
 * cancelled dialog leaves in the item, the grid and the data file. The steps inside the dialog are
 * given to WhenEditorOpens before actAdd or actEdit is triggered; they run while the dialog is
 * open, and the lasting results are checked after Trigger returns. Field values needed later are
 * copied to local variables inside the callback. Tests that add an item by a real login first
 * point the server fields at the test service, while those that study a login under way use a
 * scripted service with a delay.
 */
#include "ManagerTestSupport.h"

#include <QFocusEvent>
#include <QLabel>
#include <QTest>

#include "ScriptedService.h"

namespace {

using ItemEditorTest = ManagerFixture;

class AddItemTest : public ManagerFixture, public ::testing::WithParamInterface<TAccount> {};

TEST_P(AddItemTest, NewItemIsTypedByItsLoginAndSaved)
{
    const TAccount account = GetParam();
    OpenWindow();
    WhenEditorOpens([&](TdlgItemEditor &editor) {
        // A new item's starting values.
        EXPECT_TRUE(editor.IsNewItem());
        EXPECT_TRUE(Edit("edtRegName").text().isEmpty());
        EXPECT_TRUE(Check("chkSwitchFullScreen").isChecked());
        EXPECT_TRUE(Check("chkAutoKeepLog").isChecked());
        EXPECT_FALSE(Check("chkAutoFullScreen").isChecked());
        EXPECT_FALSE(Check("chkUseZoom").isChecked());
        // The new item has to log in when it is confirmed, so its servers are pointed at the test
        // service before that.
        for (const char *server : {"edtCustQuvServer", "edtCustGroupServer", "edtCustGUIServer"})
            Edit(server).setText(cloud.HttpBase());
        EXPECT_TRUE(Confirm(QString::fromUtf16(account.regName), QString::fromUtf16(account.password),
                            QStringLiteral("新项目")));
    });
    Trigger("actAdd");

    ASSERT_EQ(mgr.Count(), 1);
    const TpcItem &item = *mgr.Item(0);
    // The type is not entered anywhere in the dialog, so this value and the type column of the
    // grid can only come from the login.
    EXPECT_EQ(item.Type, account.type);
    EXPECT_FALSE(item.SessionID().isEmpty()); // running it needs no new login
    EXPECT_EQ(item.CustGUIServer, cloud.HttpBase());
    EXPECT_EQ(NamesOnDisk(), QStringList{QStringLiteral("新项目")});
    EXPECT_EQ(Control<QTableWidget>("sgDict")->item(0, 1)->text(), QString::fromUtf16(account.typeText));
    EXPECT_TRUE(seam.Shown().empty());
}

// The type number becomes the test's name, so the accounts listed here need different types.
INSTANTIATE_TEST_SUITE_P(Types, AddItemTest, ::testing::Values(DeviceAccount, GroupAccount, ProjectAccount),
                         [](const auto &info) { return std::to_string(info.param.type); });

TEST_F(ItemEditorTest, CancelledNewItemIsNotAdded)
{
    OpenWindow();
    WhenEditorOpens([&](TdlgItemEditor &) {
        // Something is typed first, so that cancelling has an entry to throw away.
        Edit("edtRegName").setText(QStringLiteral("x"));
        Button("btnDlgCancel").click();
    });
    Trigger("actAdd");
    EXPECT_EQ(mgr.Count(), 0);
    EXPECT_FALSE(QFile::exists(DataPath()));
    EXPECT_EQ(LoginRequests(), 0);
}

TEST_F(ItemEditorTest, WrongPasswordKeepsTheDialogOpenAndCancelRestoresTheItem)
{
    WriteDataFile({QStringLiteral("看板")});
    OpenWindow();
    TpcItem &item = *mgr.Item(0);
    // Gives the item a session before the dialog opens, so there is one to lose by the failed
    // login and to get back by the cancel.
    ASSERT_TRUE(item.Login(mgr.HttpCache, mgr.ServiceHosts));
    // Put in by hand to show that cancelling also brings back data that is not among the dialog's
    // fields.
    item.GroupInfo = QJsonObject{{QStringLiteral("name"), QStringLiteral("旧")}};
    // This has to be a copy, while item is a reference: the dialog changes the item in place, and
    // a second reference would change with it.
    const TpcItem before = item;
    const QByteArray fileBefore = DataFileBytes();

    WhenEditorOpens([&](TdlgItemEditor &editor) {
        Check("chkUseZoom").setChecked(true);
        EXPECT_FALSE(Confirm(QString::fromUtf16(ProjectAccount.regName), QStringLiteral("wrong"), item.Name));
        ASSERT_EQ(seam.Shown().size(), 1u);
        EXPECT_EQ(seam.Shown()[0].Caption, QStringLiteral("错误"));
        // The colon is the full-width one here, while a failed run from the grid uses an ASCII
        // colon. The texts are compared exactly, so the two must not be mixed up.
        EXPECT_EQ(seam.Shown()[0].Text, QStringLiteral("登录错误：密码错误（代码 2）"));
        // The item holds what was typed until the dialog is cancelled.
        EXPECT_EQ(item.RegPass, QStringLiteral("wrong"));
        EXPECT_TRUE(item.UseZoom);
        EXPECT_TRUE(item.SessionID().isEmpty());
        EXPECT_EQ(item.ErrorCode(), 2);
        editor.reject();
    });
    Trigger("actEdit");

    EXPECT_EQ(item.RegPass, before.RegPass);
    EXPECT_EQ(item.UseZoom, before.UseZoom);
    EXPECT_EQ(item.Type, before.Type);
    // The failed login had emptied the session id. Cancelling brings back the one from the login
    // at the start, without asking the service again, and the error code goes from 2 back to 0.
    EXPECT_EQ(item.SessionID(), before.SessionID());
    EXPECT_EQ(item.Session().PageServer, before.Session().PageServer);
    EXPECT_EQ(item.ErrorCode(), 0);
    EXPECT_EQ(item.GroupInfo, before.GroupInfo);
    EXPECT_EQ(DataFileBytes(), fileBefore);
}

TEST_F(ItemEditorTest, UnknownLumifaceNameIsTriedAsGroupAndFailureShowsItsText)
{
    OpenWindow();
    WhenEditorOpens([&](TdlgItemEditor &) {
        for (const char *server : {"edtCustQuvServer", "edtCustGroupServer", "edtCustGUIServer"})
            Edit(server).setText(cloud.HttpBase());
        EXPECT_FALSE(Confirm(QStringLiteral("无此项目"), QStringLiteral("p"), QString()));
    });
    Trigger("actAdd");
    ASSERT_EQ(seam.Shown().size(), 1u);
    EXPECT_EQ(seam.Shown()[0].Text, QStringLiteral("登录错误：账号不存在（代码 1）")); // the group login's answer
    // The service's own counters show that each of the two kinds of login was tried once and
    // neither was repeated.
    const QJsonObject requests = Stats().value(QStringLiteral("requests")).toObject();
    EXPECT_EQ(requests.value(QStringLiteral("/login")).toInt(), 1);
    EXPECT_EQ(requests.value(QStringLiteral("/loguser")).toInt(), 1);
    EXPECT_EQ(mgr.Count(), 0);
}

TEST_F(ItemEditorTest, ConfirmingAgainAfterAFailedLoginNeedsNoLogin)
{
    WriteDataFile({QStringLiteral("看板")});
    OpenWindow();
    WhenEditorOpens([&](TdlgItemEditor &) {
        EXPECT_FALSE(
            Confirm(QString::fromUtf16(ProjectAccount.regName), QStringLiteral("wrong"), QStringLiteral("看板")));
        Button("btnDlgOk").click(); // the item already holds these credentials
        EXPECT_FALSE(Editor().isVisible());
    });
    Trigger("actEdit");
    // The one request belongs to the refused attempt; the second OK added none.
    EXPECT_EQ(LoginRequests(), 1);
    // The refused password stays in the item, because the dialog was confirmed and not cancelled.
    EXPECT_EQ(mgr.Item(0)->RegPass, QStringLiteral("wrong"));
}

TEST_F(ItemEditorTest, EditWithSameCredentialsSavesWithoutLogin)
{
    WriteDataFile({QStringLiteral("看板")});
    OpenWindow();
    WhenEditorOpens([&](TdlgItemEditor &) {
        // Blanks around the text are cut on saving, here and in the server field below, while they
        // do not count as a reason to refuse the entry.
        Edit("edtDisp").setText(QStringLiteral("  大屏  "));
        Check("chkAutoFullScreen").setChecked(true);
        // Another server is not a change of name or password, so OK still closes the dialog
        // without a login.
        Edit("edtCustGUIServer").setText(QStringLiteral(" http://127.0.0.1:1 "));
        Button("btnDlgOk").click();
    });
    Trigger("actEdit");
    EXPECT_EQ(LoginRequests(), 0);
    const TpcItem &item = *mgr.Item(0);
    EXPECT_EQ(item.Name, QStringLiteral("大屏"));
    EXPECT_TRUE(item.AutoFullScreen);
    EXPECT_EQ(item.CustGUIServer, QStringLiteral("http://127.0.0.1:1"));
    EXPECT_EQ(NamesOnDisk(), QStringList{QStringLiteral("大屏")});
    EXPECT_EQ(Control<QTableWidget>("sgDict")->item(0, 2)->text(), QStringLiteral("大屏"));
}

// An entry that OK has to refuse by itself, with the message it shows for it.
struct RejectCase {
    const char *name;
    const char16_t *regName;
    const char16_t *password;
    const char16_t *message;
};

class ItemEditorRejectTest : public ManagerFixture, public ::testing::WithParamInterface<RejectCase> {};

TEST_P(ItemEditorRejectTest, RefusesBeforeAnyLogin)
{
    WriteDataFile({QStringLiteral("看板")});
    OpenWindow();
    const QByteArray fileBefore = DataFileBytes();
    WhenEditorOpens([&](TdlgItemEditor &) {
        // Confirm gives false as the dialog stays open. The display name is the item's own, so
        // only the name or the password can be the reason.
        EXPECT_FALSE(Confirm(QString::fromUtf16(GetParam().regName), QString::fromUtf16(GetParam().password),
                             QStringLiteral("看板")));
        EXPECT_EQ(mgr.Item(0)->RegPass, QString::fromUtf16(ProjectAccount.password)); // nothing written
    });
    Trigger("actEdit");
    ASSERT_EQ(seam.Shown().size(), 1u);
    EXPECT_EQ(seam.Shown()[0].Text, QString::fromUtf16(GetParam().message));
    EXPECT_EQ(LoginRequests(), 0);
    EXPECT_EQ(DataFileBytes(), fileBefore);
}

// Text made of blanks or a tab counts as empty, for the name as for the password. The last
// password has 17 characters, one more than the 16 allowed.
INSTANTIATE_TEST_SUITE_P(Cases, ItemEditorRejectTest,
                         ::testing::Values(RejectCase{"EmptyName", u" \t", u"p", u"项目名称和密码不可为空"},
                                           RejectCase{"BlankPassword", u"演示项目", u"   ", u"项目名称和密码不可为空"},
                                           RejectCase{"PasswordTooLong", u"演示项目", u"12345678901234567",
                                                      u"密码不能超过16个字符"}),
                         [](const auto &info) { return std::string(info.param.name); });

struct NameCase {
    const char *name;
    // True adds a third item, false edits Beta, the second one.
    bool newItem;
    const char16_t *displayName;
    const char16_t *namesAfter; // the data file's display names, separated by "|"
};

class DisplayNameTest : public ManagerFixture, public ::testing::WithParamInterface<NameCase> {};

TEST_P(DisplayNameTest, AnotherItemsNameIsRefusedForAnExistingItem)
{
    WriteDataFile({QStringLiteral("Alpha"), QStringLiteral("Beta")});
    OpenWindow();
    const QString name = QString::fromUtf16(GetParam().displayName);
    WhenEditorOpens([&](TdlgItemEditor &) {
        Edit("edtDisp").setText(name);
        // Only a new item needs servers and credentials. Beta keeps its own, so renaming it needs
        // no login.
        if (GetParam().newItem) {
            for (const char *server : {"edtCustQuvServer", "edtCustGroupServer", "edtCustGUIServer"})
                Edit(server).setText(cloud.HttpBase());
            Edit("edtRegName").setText(QString::fromUtf16(ProjectAccount.regName));
            Edit("edtRegPass").setText(QString::fromUtf16(ProjectAccount.password));
        }
        Button("btnDlgOk").click();
        // For a new item OK only starts the login, so the callback waits for its end before the
        // results are looked at.
        EXPECT_TRUE(WaitFor([&] { return !Editor().IsLoggingIn(); }));
    });
    // Beta is made current because actEdit works on the selected item; Alpha is then the other
    // item whose name may clash.
    Control<QTableWidget>("sgDict")->setCurrentCell(1, 0); // Beta
    Trigger(GetParam().newItem ? "actAdd" : "actEdit");
    EXPECT_EQ(NamesOnDisk().join(u'|'), QString::fromUtf16(GetParam().namesAfter));
    // Two names with "Beta" unchanged in second place mean that the edit was refused, so one
    // message is due. The comparison minds case, so "BETA" goes to the other branch, as does the
    // list of three names after adding; both must pass without a message.
    if (NamesOnDisk().size() == 2 && NamesOnDisk()[1] == QStringLiteral("Beta")) {
        ASSERT_EQ(seam.Shown().size(), 1u);
        // The message shows the name without its outer blanks, so " ALPHA " is reported as
        // "ALPHA".
        EXPECT_EQ(seam.Shown()[0].Text, QStringLiteral("显示名已被使用: ") + name.trimmed());
    } else {
        EXPECT_TRUE(seam.Shown().empty());
    }
}

// The search for a clash ignores case and outer blanks, and it leaves out the edited item itself,
// so Beta may become BETA. A new item is not held to this rule and may be a second Alpha.
INSTANTIATE_TEST_SUITE_P(Cases, DisplayNameTest,
                         ::testing::Values(NameCase{"OtherItemsName", false, u"Alpha", u"Alpha|Beta"},
                                           NameCase{"OtherItemsNameInOtherCase", false, u" ALPHA ", u"Alpha|Beta"},
                                           NameCase{"OwnNameInOtherCase", false, u"BETA", u"Alpha|BETA"},
                                           NameCase{"NewItemMayShareAName", true, u"Alpha", u"Alpha|Beta|Alpha"}),
                         [](const auto &info) { return std::string(info.param.name); });

struct LimitCase {
    const char *name;
    // Set as a whole with setText, so it may be longer than what typing allows.
    const char *start;
    // Sent key by key, since the limit under test applies to typing.
    const char *typed;
    const char *result;
};

class RegNameLimitTest : public ManagerFixture, public ::testing::WithParamInterface<LimitCase> {};

TEST_P(RegNameLimitTest, TypingStopsAtTheLimitOfTheName)
{
    OpenWindow();
    QString text;
    WhenEditorOpens([&](TdlgItemEditor &) {
        QLineEdit &edit = Edit("edtRegName");
        edit.setText(QString::fromUtf8(GetParam().start));
        // Puts the cursor at the end, so that the typed characters follow the starting text.
        edit.setCursorPosition(int(edit.text().size()));
        QTest::keyClicks(&edit, QString::fromUtf8(GetParam().typed));
        text = edit.text();
    });
    Trigger("actAdd");
    EXPECT_EQ(text, QString::fromUtf8(GetParam().result));
}

// Thirteen digits stop at 11, and 36 letters and digits stop at 32, which drops "6789". Sixteen
// digits are over the limit already: they are not cut, but the "7" is refused. Leading blanks do
// not make a number another kind of name, yet they count for the length: two blanks and nine
// digits make 11.
INSTANTIATE_TEST_SUITE_P(Cases, RegNameLimitTest,
                         ::testing::Values(LimitCase{"DeviceNameStopsAt11", "", "1234567890123", "12345678901"},
                                           LimitCase{"OtherNameStopsAt32", "", "abcdefghijklmnopqrstuvwxyz0123456789",
                                                     "abcdefghijklmnopqrstuvwxyz012345"},
                                           LimitCase{"LongerTextStaysButDoesNotGrow", "1234567890123456", "7",
                                                     "1234567890123456"},
                                           LimitCase{"DeviceNameAfterBlanks", "  1", "234567890123", "  123456789"}),
                         [](const auto &info) { return std::string(info.param.name); });

// The two fields before and after the focus leaves the name.
struct ExitCase {
    const char *name;
    const char16_t *regName;
    const char16_t *displayName;
    const char16_t *regNameAfter;
    const char16_t *displayNameAfter;
};

class RegNameExitTest : public ManagerFixture, public ::testing::WithParamInterface<ExitCase> {};

TEST_P(RegNameExitTest, LeavingTheNameFillsAnEmptyDisplayName)
{
    OpenWindow();
    QString regName, displayName;
    WhenEditorOpens([&](TdlgItemEditor &) {
        Edit("edtRegName").setText(QString::fromUtf16(GetParam().regName));
        Edit("edtDisp").setText(QString::fromUtf16(GetParam().displayName));
        // Sent by hand with the reason Tab, so the test does not depend on which window or field
        // really has the focus.
        QFocusEvent leave(QEvent::FocusOut, Qt::TabFocusReason);
        QCoreApplication::sendEvent(&Edit("edtRegName"), &leave);
        regName = Edit("edtRegName").text();
        displayName = Edit("edtDisp").text();
    });
    Trigger("actAdd");
    EXPECT_EQ(regName, QString::fromUtf16(GetParam().regNameAfter));
    EXPECT_EQ(displayName, QString::fromUtf16(GetParam().displayNameAfter));
}

// Both fields lose their outer blanks, so a display name of two blanks counts as empty and is
// filled. Eleven digits get "设备" in front, another name is copied as it stands, and a display name
// that holds text is kept.
INSTANTIATE_TEST_SUITE_P(Cases, RegNameExitTest,
                         ::testing::Values(ExitCase{"Device", u" 12345678901 ", u"", u"12345678901",
                                                    u"设备12345678901"},
                                           ExitCase{"Project", u"演示项目 ", u"  ", u"演示项目", u"演示项目"},
                                           ExitCase{"FilledStays", u"1", u" 大屏 ", u"1", u"大屏"}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(ItemEditorTest, WindowDeactivationIsNotLeavingTheName)
{
    OpenWindow();
    QString displayName;
    WhenEditorOpens([&](TdlgItemEditor &) {
        Edit("edtRegName").setText(QStringLiteral("x"));
        // Only the reason differs from leaving by Tab: another window became active, and the user
        // may come back to go on typing, so nothing is filled in yet.
        QFocusEvent away(QEvent::FocusOut, Qt::ActiveWindowFocusReason);
        QCoreApplication::sendEvent(&Edit("edtRegName"), &away);
        displayName = Edit("edtDisp").text();
    });
    Trigger("actAdd");
    EXPECT_TRUE(displayName.isEmpty());
}

// The two switches and whether the server panel has to be visible with them.
struct PanelCase {
    const char *name;
    bool setting;
    bool flag;
    bool shown;
};

class CustServerPanelTest : public ManagerFixture, public ::testing::WithParamInterface<PanelCase> {};

TEST_P(CustServerPanelTest, ShownBySettingOrConfiguration)
{
    WriteDataFile({QStringLiteral("看板")});
    OpenWindow();
    // Both switches are set after the window is open but before the editor is, so they are in
    // force when the panel is shown or hidden.
    mgr.SysSetting.UseCustServer = GetParam().setting;
    mgr.Config.CfgUseCustServer = GetParam().flag ? 1 : 0;
    // Starts as the opposite of the expected value, so the test fails if the callback does not
    // run.
    bool shown = !GetParam().shown;
    QString server;
    WhenEditorOpens([&](TdlgItemEditor &) {
        shown = Control<QWidget>("pnlCustServer")->isVisible();
        server = Edit("edtCustGUIServer").text(); // filled either way
    });
    Trigger("actEdit");
    EXPECT_EQ(shown, GetParam().shown);
    EXPECT_EQ(server, cloud.HttpBase());
}

// Either switch is enough to show the panel; it stays hidden only if both are off.
INSTANTIATE_TEST_SUITE_P(Cases, CustServerPanelTest,
                         ::testing::Values(PanelCase{"Neither", false, false, false},
                                           PanelCase{"Setting", true, false, true},
                                           PanelCase{"Configuration", false, true, true}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(ItemEditorTest, PasswordIsMasked)
{
    OpenWindow();
    // Starts as Normal, so Password can only have been read from the dialog's field.
    QLineEdit::EchoMode mode = QLineEdit::Normal;
    WhenEditorOpens([&](TdlgItemEditor &) { mode = Edit("edtRegPass").echoMode(); });
    Trigger("actAdd");
    EXPECT_EQ(mode, QLineEdit::Password);
}

} // namespace

namespace {

// A Lumiface server that answers after a minute: the login is under way for as long as a test looks.
class SlowLoginTest : public ManagerFixture {
  protected:
    // The reply is set before a test can open the window. Its delay of a minute is much longer
    // than the test looks at the dialog, so the login ends by being cancelled and not by being
    // answered.
    void SetUp() override
    {
        ManagerFixture::SetUp();
        slow.Reply("/login", "OK\r\nS3SS10N\r\n", 200, "text/plain", std::chrono::seconds(60));
    }
    ScriptedService slow;
};

TEST_F(SlowLoginTest, EditorShowsItIsLoggingInAndCancelAbandonsTheLogin)
{
    OpenWindow();
    // Makes the editor show the server panel, whose field is filled below.
    mgr.Config.CfgUseCustServer = 1;
    int ticks = 0;
    QTimer ticker; // the user-interface thread keeps running while the login waits
    QObject::connect(&ticker, &QTimer::timeout, [&] { ++ticks; });
    ticker.start(16);
    WhenEditorOpens([&](TdlgItemEditor &editor) {
        Edit("edtCustGUIServer").setText(slow.Base());
        Edit("edtRegName").setText(QStringLiteral("慢项目"));
        Edit("edtRegPass").setText(QStringLiteral("p"));
        Button("btnDlgOk").click();
        // A failing ASSERT in the callback leaves only the callback; the test itself goes on after
        // Trigger.
        ASSERT_TRUE(editor.IsLoggingIn());
        QLabel *busy = editor.findChild<QLabel *>(QStringLiteral("lblBusy"));
        ASSERT_NE(busy, nullptr);
        EXPECT_TRUE(busy->isVisible());
        EXPECT_EQ(busy->text(), QStringLiteral("正在登录…"));
        EXPECT_FALSE(Button("btnDlgOk").isEnabled());
        EXPECT_FALSE(Edit("edtRegName").isEnabled());
        EXPECT_TRUE(Button("btnDlgCancel").isEnabled());
        // Waits until the request has reached the service, so that the cancel below meets a login
        // that is really under way.
        ASSERT_TRUE(WaitFor([&] { return slow.Count("/login") == 1; }));
        // A 16 ms timer gives about 31 ticks in the 500 ms that follow. More than 10 is enough to
        // show that the thread is not held, even on a slow machine.
        const int before = ticks;
        Pump(500);
        EXPECT_GT(ticks - before, 10);
        Button("btnDlgOk").click();                               // no second login
        QTest::keyClick(&Button("btnDlgCancel"), Qt::Key_Return); // Enter on the focused 取消 presses it
        EXPECT_FALSE(editor.isVisible());
    });
    Trigger("actAdd");
    EXPECT_EQ(mgr.Count(), 0);
    // Still 1, although OK was clicked twice.
    EXPECT_EQ(slow.Count("/login"), 1);
    EXPECT_TRUE(seam.Shown().empty());
}

// A late result of an abandoned login is dropped: no error box, no item, nothing saved.
TEST_F(SlowLoginTest, LateResultOfAnAbandonedLoginIsDropped)
{
    OpenWindow();
    mgr.Config.CfgUseCustServer = 1;
    ScriptedService refusing;
    // The refusal comes 300 ms after the request, when the editor has long been rejected.
    refusing.Reply("/login", "ERR\r\n2\r\nwrong\r\n", 200, "text/plain", std::chrono::milliseconds(300));
    WhenEditorOpens([&](TdlgItemEditor &editor) {
        Edit("edtCustGUIServer").setText(refusing.Base());
        Edit("edtRegName").setText(QStringLiteral("项目"));
        Edit("edtRegPass").setText(QStringLiteral("p"));
        Button("btnDlgOk").click();
        ASSERT_TRUE(editor.IsLoggingIn());
        editor.reject(); // Esc or the close box
    });
    Trigger("actAdd");
    ASSERT_TRUE(WaitFor([&] { return refusing.Count("/login") == 1; }));
    // The order counts: the request has to arrive, then the login has to end, and then pending
    // events get 100 ms. Only after that would a late result have shown itself, so checking
    // earlier would prove nothing. It also keeps the local service alive until the login is done
    // with it.
    ASSERT_TRUE(mgr.Logins.WaitForIdle(5000));
    Pump(100);
    EXPECT_TRUE(seam.Shown().empty());
    EXPECT_EQ(mgr.Count(), 0);
    EXPECT_FALSE(QFile::exists(DataPath()));
}

TEST_F(ItemEditorTest, EnterOnCancelCancelsAndEnterInAFieldConfirms)
{
    OpenWindow();
    WhenEditorOpens([&](TdlgItemEditor &editor) {
        Edit("edtRegName").setText(QString::fromUtf16(ProjectAccount.regName));
        Edit("edtRegPass").setText(QString::fromUtf16(ProjectAccount.password));
        for (const char *server : {"edtCustQuvServer", "edtCustGroupServer", "edtCustGUIServer"})
            Edit(server).setText(cloud.HttpBase());
        // The fields hold a valid account, so Return would add an item if it reached OK. No login
        // and no item show that it pressed the focused button instead.
        QTest::keyClick(&Button("btnDlgCancel"), Qt::Key_Return);
        EXPECT_FALSE(editor.isVisible());
    });
    Trigger("actAdd");
    EXPECT_EQ(mgr.Count(), 0);
    EXPECT_EQ(LoginRequests(), 0);

    WhenEditorOpens([&](TdlgItemEditor &editor) {
        Edit("edtRegName").setText(QString::fromUtf16(ProjectAccount.regName));
        Edit("edtRegPass").setText(QString::fromUtf16(ProjectAccount.password));
        for (const char *server : {"edtCustQuvServer", "edtCustGroupServer", "edtCustGUIServer"})
            Edit(server).setText(cloud.HttpBase());
        QTest::keyClick(&Edit("edtDisp"), Qt::Key_Return);
        // Return starts the login and the dialog closes only when that has succeeded, so its
        // closing is awaited.
        EXPECT_TRUE(WaitFor([&] { return !editor.isVisible(); }));
    });
    Trigger("actAdd");
    EXPECT_EQ(mgr.Count(), 1);
}

TEST_F(ItemEditorTest, CaptionNamesTheEditedItemAndNewItemsGetTheLastServers)
{
    WriteDataFile({QStringLiteral("看板")});
    OpenWindow();
    mgr.Config.CfgUseCustServer = 1;
    QString caption;
    WhenEditorOpens([&](TdlgItemEditor &editor) { caption = editor.windowTitle(); });
    Trigger("actEdit");
    EXPECT_EQ(caption, QStringLiteral("编辑项目：看板"));
    QString server;
    WhenEditorOpens([&](TdlgItemEditor &editor) {
        caption = editor.windowTitle();
        // A new item starts with the server of the item in the list, not with an empty field; the
        // caption is taken again because it differs between editing and adding.
        server = Edit("edtCustGUIServer").text();
    });
    Trigger("actAdd");
    EXPECT_EQ(caption, QStringLiteral("新建项目"));
    EXPECT_EQ(server, cloud.HttpBase());
}

} // namespace
