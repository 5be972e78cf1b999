/*
 * Drives the manager's main window and checks what the grid, the message boxes, the list in memory
 * and the data file hold after each command. Most tests write a data file, open the window, select
 * a row, trigger an action and then compare the grid with mgr and the file. The data file has to
 * be in place before OpenWindow, because the window loads it at its first show. Answers to
 * questions are queued in seam before the command that asks, since the question is over when
 * Trigger returns. Rows count from 0 in the code, while the first column shows numbers from 1.
 */
#include "ManagerTestSupport.h"
#include "ScriptedService.h"
#include "items/ExitPin.h"
#include "manager/ExitPinEditor.h"
#include "manager/GridAdaptation.h"
#include "objstore/FileLock.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QHeaderView>
#include <QMenu>
#include <QTableWidget>
#include <QTest>
#include <QToolButton>

namespace {

// Reads and moves the grid through the widget itself, so the tests see the text a user sees rather
// than the items behind it.
class DeskMgrWindowTest : public ManagerFixture {
  protected:
    // Dereferences what Control finds, so the grid has to exist: call it, and the helpers built on
    // it, after OpenWindow.
    QTableWidget &Grid() const { return *Control<QTableWidget>("sgDict"); }

    // Returns the shown text of a row, one string for each column. A cell without an item gives
    // "(none)", so it can be told apart from a cell whose text is empty, which is what the blank
    // row of an empty list needs.
    QStringList Row(int row) const
    {
        QStringList cells;
        for (int column = 0; column < Grid().columnCount(); ++column)
            cells << (Grid().item(row, column) ? Grid().item(row, column)->text() : QStringLiteral("(none)"));
        return cells;
    }

    // Makes row (0 = first item) current, as a click would.
    void Select(int row) const { Grid().setCurrentCell(row, 2); }
};

TEST_F(DeskMgrWindowTest, ShowsTheListOfTheDataFileLoadedAtTheFirstShow)
{
    WriteDataFile({QStringLiteral("A"), QStringLiteral("B")});
    TfrmDeskMgr &window = OpenWindow();
    EXPECT_EQ(window.windowTitle(), QStringLiteral("Lumiface客户端管理器"));
    EXPECT_EQ(mgr.DataPath, DataPath());
    ASSERT_EQ(Grid().columnCount(), 3);
    EXPECT_EQ(Grid().horizontalHeaderItem(0)->text(), QString());
    EXPECT_EQ(Grid().horizontalHeaderItem(1)->text(), QStringLiteral("类型"));
    EXPECT_EQ(Grid().horizontalHeaderItem(2)->text(), QStringLiteral("显示名"));
    EXPECT_EQ(Grid().selectionBehavior(), QAbstractItemView::SelectRows);
    EXPECT_EQ(Grid().horizontalHeader()->sectionResizeMode(2), QHeaderView::Interactive);
    ASSERT_EQ(Grid().rowCount(), 2);
    EXPECT_EQ(Row(0), (QStringList{"1", "Lumiface", "A"}));
    EXPECT_EQ(Row(1), (QStringList{"2", "Lumiface", "B"}));
    EXPECT_EQ(window.SelectedIndex(), 0);

    // Later shows refresh but do not load again.
    mgr.Add(AccountItem(ProjectAccount, QStringLiteral("C")));
    // Qt sends no show event to a window that is visible already, so it is hidden first. Two items
    // were loaded and one was added through mgr, so three rows show that the grid was filled again
    // from memory.
    window.hide();
    window.show();
    EXPECT_EQ(Grid().rowCount(), 3);
    EXPECT_EQ(mgr.Count(), 3);
}

TEST_F(DeskMgrWindowTest, CommandsSitOnButtonsAndInThePopupMenu)
{
    OpenWindow();
    QStringList buttons;
    for (const char *name : {"btnAdd", "Button1", "Button2", "Button3"})
        buttons << Control<QToolButton>(name)->text();
    EXPECT_EQ(buttons, (QStringList{"添加", "删除", "编辑", "运行"}));
    // y grows downwards, so this puts 添加 above 运行.
    EXPECT_LT(Control<QToolButton>("btnAdd")->y(), Control<QToolButton>("Button3")->y());

    QMenu &menu = *Control<QMenu>("PopupMenu1");
    QStringList entries;
    // A separator is written as "-", so that its place in the menu is compared along with the
    // texts.
    for (const QAction *action : menu.actions())
        entries << (action->isSeparator() ? QStringLiteral("-") : action->text());
    EXPECT_EQ(entries, (QStringList{"运行", "编辑", "删除", "-", "设为默认", "添加", "-", "退出密码..."}));
    // Compares pointers: the default entry has to be the very action found as actRun, not another
    // one with the same text.
    EXPECT_EQ(menu.defaultAction(), Control<QAction>("actRun"));
}

TEST_F(DeskMgrWindowTest, EmptyListShowsOneBlankRowThatNamesNoItem)
{
    TfrmDeskMgr &window = OpenWindow(); // no data file
    // The blank row belongs to the grid only. The row count is 1 while SelectedIndex is -1, so a
    // row number must not be used as an item index without this check.
    ASSERT_EQ(Grid().rowCount(), 1);
    EXPECT_EQ(Row(0), (QStringList{"", "", ""}));
    EXPECT_EQ(window.SelectedIndex(), -1);
    // Each of these commands needs an item and has to do nothing here: no question, no file, no
    // page. actAdd is not among them, as it works on an empty list.
    for (const char *command : {"actEdit", "actDel", "actRun", "N5"})
        Trigger(command);
    EXPECT_TRUE(seam.Shown().empty());
    EXPECT_FALSE(QFile::exists(DataPath()));
    EXPECT_TRUE(view.loaded.empty());
}

TEST_F(DeskMgrWindowTest, RightClickSelectsTheRowUnderTheMouse)
{
    WriteDataFile({QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C")});
    TfrmDeskMgr &window = OpenWindow();
    // visualRect gives viewport coordinates, so the event goes to the viewport and its global
    // position is mapped from there as well.
    const QRect cell = Grid().visualRect(Grid().model()->index(2, 1));
    QContextMenuEvent click(QContextMenuEvent::Mouse, cell.center(), Grid().viewport()->mapToGlobal(cell.center()));
    QCoreApplication::sendEvent(Grid().viewport(), &click);
    EXPECT_EQ(window.SelectedIndex(), 2);
    QMenu &menu = *Control<QMenu>("PopupMenu1");
    // The popup is awaited, and closed afterwards so that it does not stay open beyond the test.
    EXPECT_TRUE(WaitFor([&] { return menu.isVisible(); }, 3000));
    menu.close();
}

TEST_F(DeskMgrWindowTest, DeleteAsksAndSavesOnlyOnOk)
{
    WriteDataFile({QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C")});
    TfrmDeskMgr &window = OpenWindow();
    // Kept to show that a refused question leaves the file's bytes alone, which is stricter than
    // comparing the names.
    const QByteArray fileBefore = DataFileBytes();

    Select(1);
    seam.Answer(false);
    Trigger("actDel");
    ASSERT_EQ(seam.Shown().size(), 1u);
    EXPECT_EQ(seam.Shown()[0].Caption, QStringLiteral("询问"));
    EXPECT_EQ(seam.Shown()[0].Text, QStringLiteral("是否要删除项目：B"));
    EXPECT_EQ(NamesInMemory(), (QStringList{"A", "B", "C"}));
    EXPECT_EQ(DataFileBytes(), fileBefore);

    seam.Answer(true);
    Trigger("actDel");
    EXPECT_EQ(NamesInMemory(), (QStringList{"A", "C"}));
    EXPECT_EQ(NamesOnDisk(), (QStringList{"A", "C"}));
    EXPECT_EQ(window.SelectedIndex(), 1); // the following row took its place
    EXPECT_EQ(Row(1), (QStringList{"2", "Lumiface", "C"}));

    seam.Answer(true);
    Trigger("actDel"); // the last row: the one before it becomes current
    EXPECT_EQ(window.SelectedIndex(), 0);
    seam.Answer(true);
    // Only A is left at this point. Deleting it empties the saved list, and the grid falls back to
    // its single blank row with index -1.
    Trigger("actDel");
    EXPECT_EQ(NamesOnDisk(), QStringList());
    EXPECT_EQ(window.SelectedIndex(), -1);
    EXPECT_EQ(Grid().rowCount(), 1);
}

struct DefaultCase {
    // Becomes the last part of the test's name in gtest, so it has to be unique and without blanks
    // or dashes.
    const char *name;
    const char *list; // names separated by "|"
    // Counted from 0, so 2 is the third name of the list.
    int row;
    // The order expected in memory and on disk alike.
    const char *after;
    // Whether the bytes of the data file have to change.
    bool saved;
};

class SetDefaultTest : public DeskMgrWindowTest, public ::testing::WithParamInterface<DefaultCase> {};

TEST_P(SetDefaultTest, MovesTheSelectedItemToTheFront)
{
    WriteDataFile(QString::fromUtf8(GetParam().list).split(u'|'));
    TfrmDeskMgr &window = OpenWindow();
    const QByteArray fileBefore = DataFileBytes();
    Select(GetParam().row);
    Trigger("N5");
    EXPECT_EQ(NamesInMemory().join(u'|'), QString::fromUtf8(GetParam().after));
    EXPECT_EQ(NamesOnDisk().join(u'|'), QString::fromUtf8(GetParam().after));
    // Row 2 of "A|B|C" gives "C|A|B", the other two keeping their order, and the file changes. An
    // item already at the front leaves the order as it is, and then the file must not be written
    // with other bytes.
    EXPECT_EQ(DataFileBytes() != fileBefore, GetParam().saved);
    EXPECT_EQ(window.SelectedIndex(), 0); // the item that is now the default stays selected
}

INSTANTIATE_TEST_SUITE_P(Cases, SetDefaultTest,
                         ::testing::Values(DefaultCase{"ThirdOfThree", "A|B|C", 2, "C|A|B", true},
                                           DefaultCase{"FirstRow", "A|B|C", 0, "A|B|C", false},
                                           DefaultCase{"OnlyItem", "A", 0, "A", false}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(DeskMgrWindowTest, FailedSaveTellsTheUserAndShowsWhatTheFileHolds)
{
    WriteDataFile({QStringLiteral("A"), QStringLiteral("B")});
    TfrmDeskMgr &window = OpenWindow();
    const QByteArray fileBefore = DataFileBytes();
    // Another program holds the data file's lock for longer than a save waits.
    mgr.LockWaitMs = 50;
    // The lock is taken after the window has loaded the file and is held to the end of the test,
    // so the save below cannot get it. LockWaitMs was cut to 50 to keep that wait short.
    const TFileLock held(DataPath(), 0);
    Select(1);
    seam.Answer(true);
    Trigger("actDel");

    // The first message is the question about deleting, the second the error, so the checks below
    // look at index 1.
    ASSERT_EQ(seam.Shown().size(), 2u);
    EXPECT_EQ(seam.Shown()[1].Caption, QStringLiteral("错误"));
    EXPECT_TRUE(seam.Shown()[1].Text.startsWith(QStringLiteral("无法保存数据文件 ") + mgr.DataPath + u'\n'))
        << seam.Shown()[1].Text.toStdString();
    EXPECT_TRUE(seam.Shown()[1].Text.contains(mgr.LastError));
    EXPECT_TRUE(mgr.LastError.contains(QStringLiteral("another program is changing it")))
        << mgr.LastError.toStdString();
    EXPECT_EQ(DataFileBytes(), fileBefore);
    // The grid shows the file, with the item whose deletion was not saved.
    ASSERT_EQ(Grid().rowCount(), 2);
    EXPECT_EQ(Row(1), (QStringList{"2", "Lumiface", "B"}));
    EXPECT_EQ(NamesInMemory(), (QStringList{"A", "B"}));
    // B is back in its old place and still current, although it had been confirmed for deletion.
    EXPECT_EQ(window.SelectedIndex(), 1);
}

TEST_F(DeskMgrWindowTest, DoubleClickRunsTheItemOfTheRow)
{
    WriteDataFile({QStringLiteral("A"), QStringLiteral("B")});
    OpenWindow();
    const QRect cell = Grid().visualRect(Grid().model()->index(1, 2));
    // The single click goes first, as with a real mouse, and moves the current row from 0, where
    // it stands after opening, to 1.
    QTest::mouseClick(Grid().viewport(), Qt::LeftButton, {}, cell.center());
    QTest::mouseDClick(Grid().viewport(), Qt::LeftButton, {}, cell.center());
    // The login does not hold the window, so the page appears only after events have been
    // processed.
    ASSERT_TRUE(WaitFor([&] { return !view.loaded.empty(); }));
    // Compares pointers: the view was given the item that mgr holds at index 1.
    EXPECT_EQ(view.loaded.back(), mgr.Item(1));
    EXPECT_TRUE(view.shown);
    EXPECT_FALSE(mgr.Item(1)->SessionID().isEmpty());
    EXPECT_EQ(LoginRequests(), 1);

    // On the header it runs the current row's item, logged in already.
    QHeaderView &header = *Grid().horizontalHeader();
    // Aims at the middle of section 2. The item has its session from the first run, so the second
    // load is there at once without waiting, and the number of logins stays at 1.
    QTest::mouseDClick(header.viewport(), Qt::LeftButton, {},
                       QPoint(header.sectionViewportPosition(2) + header.sectionSize(2) / 2, header.height() / 2));
    EXPECT_EQ(view.loaded.size(), 2u);
    EXPECT_EQ(LoginRequests(), 1);
}

TEST_F(DeskMgrWindowTest, FailedRunLoginIsShownOnce)
{
    WriteDataFile({QStringLiteral("A")});
    OpenWindow();
    // Changed in memory after loading, so the item is shown as usual and only the login made by
    // the run is refused.
    mgr.Item(0)->RegPass = QStringLiteral("wrong");
    Trigger("actRun");
    ASSERT_EQ(seam.Shown().size(), 1u);
    EXPECT_EQ(seam.Shown()[0].Text, QStringLiteral("登录错误: 密码错误（代码 2）"));
    EXPECT_TRUE(view.loaded.empty());
}

TEST_F(DeskMgrWindowTest, GridIsAdaptedOnlyAboveOneHundredTwentyDpi)
{
    OpenWindow();
    QTableWidget &grid = Grid();
    const int designedHeight = grid.horizontalHeader()->height();
    // 120 itself is not above the limit, so the grid keeps its designed height and is not marked
    // as adapted.
    AdaptGridsToDpi(*window, 120);
    EXPECT_FALSE(grid.property("adapted").toBool());
    EXPECT_EQ(grid.horizontalHeader()->height(), designedHeight);

    window->setFont(QFont(window->font().family(), -1));
    QFont big = window->font();
    big.setPixelSize(30);
    window->setFont(big);
    AdaptGridsToDpi(*window, 144);
    EXPECT_TRUE(grid.property("adapted").toBool());
    EXPECT_EQ(grid.font().pixelSize(), 30);
    // 27 is nine tenths of the 30 pixels set on the window.
    EXPECT_EQ(grid.horizontalHeader()->font().pixelSize(), 27);
    EXPECT_TRUE(grid.horizontalHeader()->font().bold());
    EXPECT_EQ(grid.horizontalHeader()->height(), 40); // 1.2 x 30 + 4

    // With 50 pixels a second pass would give 1.2 x 50 + 4 = 64. The height of 40 shows that a
    // grid marked as adapted is left alone.
    big.setPixelSize(50);
    window->setFont(big);
    AdaptGridsToDpi(*window, 144); // once only
    EXPECT_EQ(grid.horizontalHeader()->height(), 40);
}

TEST_F(DeskMgrWindowTest, ExitPinCommandSavesOnlyTheHash)
{
    WriteDataFile({QStringLiteral("A")});
    OpenWindow();
    // The result is the text to show, and an empty string means success. The first pair has a
    // valid length but differs, the second agrees but is too short, so each call meets just one
    // rule.
    EXPECT_EQ(ApplyExitPin(mgr, QStringLiteral("1234"), QStringLiteral("1243")),
              QStringLiteral("两次输入的密码不一致。"));
    EXPECT_EQ(ApplyExitPin(mgr, QStringLiteral("12"), QStringLiteral("12")),
              QStringLiteral("退出密码须为 4 到 12 位数字。"));
    // A refused entry must not reach the settings in memory either.
    EXPECT_TRUE(mgr.SysSetting.ExitPin.isEmpty());
    ASSERT_EQ(ApplyExitPin(mgr, QStringLiteral("8642"), QStringLiteral("8642")), QString());
    // A second manager reads the file afresh, so the checks see what was saved and not what mgr
    // still holds.
    TpcMgr saved(mgr.ProgramDir);
    ASSERT_TRUE(saved.Load(DataPath()));
    // Asks CheckExitPin instead of comparing strings, so the test does not depend on the form in
    // which the value is stored.
    EXPECT_EQ(CheckExitPin(saved.SysSetting.ExitPin, QStringLiteral("8642")), TExitPinCheck::Match);
    EXPECT_EQ(saved.Count(), 1);
    // Two empty entries are not refused as too short: they remove the pin.
    ASSERT_EQ(ApplyExitPin(mgr, QString(), QString()), QString());
    TpcMgr cleared(mgr.ProgramDir);
    ASSERT_TRUE(cleared.Load(DataPath()));
    EXPECT_TRUE(cleared.SysSetting.ExitPin.isEmpty());
}

} // namespace

namespace {

TEST_F(DeskMgrWindowTest, UnreadableDataFileIsReportedOnceWithWhereItIsKept)
{
    QFile file(DataPath());
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // The text breaks off inside the last closing tag, so it is not well-formed XML, although its
    // beginning could be read.
    file.write("<XML_OBJ_STORE><Items Count=\"3\"><I0 Name=\"A\"/></Items></XML_OBJ_S");
    file.close();
    TfrmDeskMgr &window = OpenWindow();
    ASSERT_EQ(seam.Shown().size(), 1u);
    EXPECT_EQ(seam.Shown()[0].Caption, QStringLiteral("错误"));
    EXPECT_TRUE(seam.Shown()[0].Text.contains(QStringLiteral("无法读取数据文件")))
        << seam.Shown()[0].Text.toStdString();
    EXPECT_TRUE(seam.Shown()[0].Text.contains(DataPath() + QStringLiteral(".damaged")));
    // Showing the window again must not bring up the same message a second time.
    window.hide();
    window.show();
    EXPECT_EQ(seam.Shown().size(), 1u);
}

// A folder this account may not search hides the file: the manager says so ("Permission denied") instead of showing
// an empty list as if there were no file. Modes do not stop root, so as root the window opens as nobody.
TEST_F(DeskMgrWindowTest, DataFileInAFolderThisAccountMayNotSearchIsReported)
{
    WriteDataFile({QStringLiteral("A")});
    // Without the execute right on the folder, no path inside it can be opened, even though the
    // folder's names may still be read.
    ASSERT_TRUE(QFile::setPermissions(programDir.path(), QFile::ReadOwner | QFile::WriteOwner));
    const bool asNobody = geteuid() == 0;
    // The identity is changed only when the test runs as root; otherwise the first half of the
    // condition is true and seteuid is not called.
    ASSERT_TRUE(!asNobody || seteuid(65534) == 0);
    OpenWindow();
    ASSERT_TRUE(!asNobody || seteuid(0) == 0);
    // Comes after the return to root, because only the owner or root may change the rights, and
    // before the checks on the message, so that a failing one does not leave the folder closed.
    QFile::setPermissions(programDir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    ASSERT_EQ(seam.Shown().size(), 1u);
    EXPECT_TRUE(seam.Shown()[0].Text.contains(QStringLiteral("无法读取数据文件")))
        << seam.Shown()[0].Text.toStdString();
    EXPECT_TRUE(seam.Shown()[0].Text.contains(QStringLiteral("Permission denied")))
        << seam.Shown()[0].Text.toStdString();
}

} // namespace

namespace {

// The keyboard alone works the grid and its commands.
TEST_F(DeskMgrWindowTest, KeyboardRunsDeletesAddsAndLeavesTheGrid)
{
    WriteDataFile({QStringLiteral("A"), QStringLiteral("B")});
    OpenWindow();
    // Qt reports a focus widget only while one of its windows is active, so the focus checks below
    // need this first.
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    auto *grid = Control<QTableWidget>("sgDict");
    grid->setFocus();
    EXPECT_TRUE(grid->horizontalHeader()->stretchLastSection());
    EXPECT_EQ(grid->item(1, 2)->toolTip(), QStringLiteral("B"));
    ASSERT_EQ(QApplication::focusWidget(), grid);
    QTest::keyClick(grid, Qt::Key_Tab); // to the buttons, not the next cell
    ASSERT_EQ(QApplication::focusWidget(), Control<QWidget>("btnAdd"));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
    EXPECT_EQ(QApplication::focusWidget(), grid);
    grid->setFocus();

    QTest::keyClick(grid, Qt::Key_Down);
    EXPECT_EQ(window->SelectedIndex(), 1);
    QTest::keyClick(grid, Qt::Key_Return);
    ASSERT_TRUE(WaitFor([&] { return view.loaded.size() == 1; }));
    EXPECT_EQ(view.loaded[0], mgr.Item(1));

    QTest::keyClick(grid, Qt::Key_Delete); // asks first; no answer queued is Cancel
    ASSERT_EQ(seam.Shown().size(), 1u);
    EXPECT_EQ(seam.Shown()[0].Text, QStringLiteral("是否要删除项目：B"));
    EXPECT_EQ(mgr.Count(), 2);

    // Set only inside the callback, so it stays false if Insert opens no editor.
    bool editorOpened = false;
    WhenEditorOpens([&](TdlgItemEditor &editor) { editorOpened = editor.IsNewItem(); });
    QTest::keyClick(grid, Qt::Key_Insert);
    EXPECT_TRUE(editorOpened);

    QStringList popup;
    for (const QAction *action : window->findChild<QMenu *>(QStringLiteral("PopupMenu1"))->actions())
        popup << action->text();
    EXPECT_TRUE(popup.contains(QStringLiteral("添加")));
}

TEST_F(DeskMgrWindowTest, AddedAndDefaultedItemsAreSelected)
{
    WriteDataFile({QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C")});
    OpenWindow();
    Control<QTableWidget>("sgDict")->setCurrentCell(2, 0);
    Trigger("N5");
    EXPECT_EQ(NamesInMemory(), QStringList({"C", "A", "B"}));
    EXPECT_EQ(window->SelectedIndex(), 0);

    WhenEditorOpens([&](TdlgItemEditor &) {
        for (const char *server : {"edtCustQuvServer", "edtCustGroupServer", "edtCustGUIServer"})
            Edit(server).setText(cloud.HttpBase());
        EXPECT_TRUE(Confirm(QString::fromUtf16(ProjectAccount.regName), QString::fromUtf16(ProjectAccount.password),
                            QStringLiteral("D")));
    });
    // Row 0 is made current first, so index 3 can only come from selecting the new item, which
    // follows the three that were there.
    Control<QTableWidget>("sgDict")->setCurrentCell(0, 0);
    Trigger("actAdd");
    EXPECT_EQ(window->SelectedIndex(), 3);
}

// 运行 waits for its login without holding the window; a second 运行 meanwhile does nothing.
TEST_F(DeskMgrWindowTest, RunLogsInWithABusyCursorAndOnlyOnce)
{
    ScriptedService slow;
    slow.Reply("/login", "OK\r\nS3SS10N\r\n", 200, "text/plain", std::chrono::milliseconds(1500));
    WriteDataFile({QStringLiteral("A")});
    OpenWindow();
    // Set after loading and in memory only, so that this item's login goes to the slow service.
    mgr.Item(0)->CustGUIServer = slow.Base();
    int ticks = 0;
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&] { ++ticks; });
    // Timer events need a running event loop, so the count would stand still if the run blocked
    // this thread.
    ticker.start(16);
    // Triggers the action directly, because the checks that follow have to see the window while
    // the login is still under way.
    Control<QAction>("actRun")->trigger();
    EXPECT_TRUE(window->IsRunning());
    EXPECT_FALSE(Control<QAction>("actRun")->isEnabled());
    ASSERT_NE(QApplication::overrideCursor(), nullptr);
    EXPECT_EQ(QApplication::overrideCursor()->shape(), Qt::BusyCursor);
    QTest::keyClick(Control<QTableWidget>("sgDict"), Qt::Key_Return); // again, as a double click would
    ASSERT_TRUE(WaitFor([&] { return !window->IsRunning(); }));
    EXPECT_GT(ticks, 40); // about 90 in 1.5 s; the window was never held
    EXPECT_EQ(slow.Count("/login"), 1);
    EXPECT_EQ(view.loaded.size(), 1u);
    // Qt keeps override cursors on a stack, so a null pointer shows that each one set was also
    // taken back.
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    EXPECT_TRUE(Control<QAction>("actRun")->isEnabled());
}

} // namespace
