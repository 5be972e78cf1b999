#include "DeskMgrWindow.h"

#include "ExitPinEditor.h"
#include "GridAdaptation.h"
#include "ItemEditor.h"
#include "browser/BrowserWindow.h"
#include "common/DesignScale.h"
#include "common/MessageDialogs.h"
#include "items/DataFileWatcher.h"
#include "items/ItemManager.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMenu>
#include <QStyle>
#include <QTableWidget>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

enum { ColNumber, ColType, ColName, ColumnCount };

// Events about the data file gather this long before the file is looked at.
constexpr int DataFileQuietMs = 100;

QAction *NamedAction(const char *name, const QString &caption, QStyle::StandardPixmap icon, QWidget &owner)
{
    auto *action = new QAction(owner.style()->standardIcon(icon), caption, &owner);
    action->setObjectName(QLatin1String(name));
    return action;
}

int WidestTypeText(const QFont &font)
{
    const QFontMetrics metrics(font);
    int widest = 0;
    for (qint32 type : {ItemTypeUnknown, ItemTypeDevice, ItemTypeGroup, ItemTypeLumiface}) {
        TpcItem item;
        item.Type = type;
        widest = std::max(widest, metrics.horizontalAdvance(TypeText(item)));
    }
    return widest;
}

} // namespace

TfrmDeskMgr::TfrmDeskMgr(TpcMgr &mgr, TpcItemView &runView, QWidget *parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint), // no maximise button
      m_mgr(mgr), m_runView(runView)
{
    setObjectName(QStringLiteral("frmDeskMgr"));
    setWindowTitle(QStringLiteral("Lumiface客户端管理器"));
    setFont(DesignFont(*this));
    resize(DesignPixels(*this, 526), DesignPixels(*this, 378));

    actAdd = NamedAction("actAdd", QStringLiteral("添加"), QStyle::SP_FileDialogNewFolder, *this);
    actEdit = NamedAction("actEdit", QStringLiteral("编辑"), QStyle::SP_FileDialogDetailedView, *this);
    actDel = NamedAction("actDel", QStringLiteral("删除"), QStyle::SP_TrashIcon, *this);
    actRun = NamedAction("actRun", QStringLiteral("运行"), QStyle::SP_MediaPlay, *this);
    N5 = NamedAction("N5", QStringLiteral("设为默认"), QStyle::SP_ArrowUp, *this);
    connect(actAdd, &QAction::triggered, this, &TfrmDeskMgr::actAddExecute);
    connect(actEdit, &QAction::triggered, this, &TfrmDeskMgr::actEditExecute);
    connect(actDel, &QAction::triggered, this, &TfrmDeskMgr::actDelExecute);
    connect(actRun, &QAction::triggered, this, &TfrmDeskMgr::actRunExecute);
    connect(N5, &QAction::triggered, this, &TfrmDeskMgr::N5Click);
    SetShortcut(actAdd, QKeySequence(Qt::Key_Insert));
    SetShortcut(actEdit, QKeySequence(Qt::Key_F2));
    SetShortcut(actDel, QKeySequence::Delete);

    CreateGrid();

    PopupMenu1 = new QMenu(sgDict);
    PopupMenu1->setObjectName(QStringLiteral("PopupMenu1"));
    PopupMenu1->addAction(actRun);
    PopupMenu1->setDefaultAction(actRun); // drawn in bold
    PopupMenu1->addAction(actEdit);
    PopupMenu1->addAction(actDel);
    PopupMenu1->addSeparator();
    PopupMenu1->addAction(N5);
    PopupMenu1->addAction(actAdd);
    PopupMenu1->addSeparator();
    QAction *actExitPin = NamedAction("actExitPin", QStringLiteral("退出密码..."), QStyle::SP_DialogNoButton, *this);
    connect(actExitPin, &QAction::triggered, this, [this] { RunEdit([this] { EditExitPin(m_mgr, this); }); });
    PopupMenu1->addAction(actExitPin);

    auto *buttons = new QVBoxLayout;
    buttons->setContentsMargins(DesignPixels(*this, 23), DesignPixels(*this, 8), DesignPixels(*this, 21), 0);
    buttons->setSpacing(DesignPixels(*this, 14));
    QToolButton *btnAdd = CommandButton("btnAdd", actAdd);
    QToolButton *const commandButtons[] = {btnAdd, CommandButton("Button1", actDel), CommandButton("Button2", actEdit),
                                           CommandButton("Button3", actRun)};
    for (QToolButton *button : commandButtons)
        buttons->addWidget(button);
    buttons->addStretch();
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(sgDict, 1);
    layout->addLayout(buttons);
    setTabOrder(sgDict, btnAdd);
    for (size_t i = 1; i < std::size(commandButtons); ++i)
        setTabOrder(commandButtons[i - 1], commandButtons[i]);
    sgDict->setFocus();

    m_editor = new TdlgItemEditor(m_mgr, this);
    m_mgr.ListChanged = [this](TSaveOutcome outcome) { ListSaved(outcome); };

    AdaptGridsToDpi(*this, ReadScreenDpi());
}

void TfrmDeskMgr::CreateGrid()
{
    sgDict = new QTableWidget(0, ColumnCount, this);
    sgDict->setObjectName(QStringLiteral("sgDict"));
    sgDict->setHorizontalHeaderLabels({QString(), QStringLiteral("类型"), QStringLiteral("显示名")});
    sgDict->verticalHeader()->hide();
    sgDict->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    sgDict->verticalHeader()->setDefaultSectionSize(DesignPixels(*this, 24));
    sgDict->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    sgDict->horizontalHeader()->setSectionsClickable(false); // rows stay in list order
    sgDict->horizontalHeader()->setHighlightSections(false);
    sgDict->horizontalHeader()->setFixedHeight(DesignPixels(*this, 24));
    QFont headerFont = font();
    headerFont.setBold(true);
    sgDict->horizontalHeader()->setFont(headerFont);
    const int widths[ColumnCount] = {36, 64, 262};
    for (int column = 0; column < ColumnCount; ++column)
        sgDict->setColumnWidth(column, DesignPixels(*this, widths[column]));
    // The fonts found here may be wider than the design's; a type must stay readable.
    sgDict->setColumnWidth(ColType,
                           std::max(sgDict->columnWidth(ColType), WidestTypeText(font()) + DesignPixels(*this, 10)));
    sgDict->horizontalHeader()->setStretchLastSection(true); // the names take what the window gives
    sgDict->setTabKeyNavigation(false);                      // Tab leaves the grid for the buttons
    sgDict->installEventFilter(this);                        // Enter runs the selected item
    sgDict->setSelectionBehavior(QAbstractItemView::SelectRows);
    sgDict->setSelectionMode(QAbstractItemView::SingleSelection);
    sgDict->setEditTriggers(QAbstractItemView::NoEditTriggers);
    sgDict->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(sgDict, &QWidget::customContextMenuRequested, this, &TfrmDeskMgr::GridContextMenu);
    connect(sgDict, &QTableWidget::cellDoubleClicked, actRun, &QAction::trigger);
    connect(sgDict->horizontalHeader(), &QHeaderView::sectionDoubleClicked, actRun, &QAction::trigger);
}

TfrmDeskMgr::~TfrmDeskMgr()
{
    m_mgr.ListChanged = nullptr;
    if (m_running)
        QApplication::restoreOverrideCursor(); // the run's result is dropped with this window
}

QToolButton *TfrmDeskMgr::CommandButton(const char *name, QAction *action)
{
    auto *button = new QToolButton(this);
    button->setObjectName(QLatin1String(name));
    button->setDefaultAction(action);
    button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    button->setFixedSize(DesignPixels(*this, 97), DesignPixels(*this, 33));
    button->setFocusPolicy(Qt::StrongFocus);
    button->installEventFilter(this); // Enter presses a focused button
    if (!action->shortcut().isEmpty())
        button->setToolTip(
            QStringLiteral("%1 (%2)").arg(action->text(), action->shortcut().toString(QKeySequence::NativeText)));
    return button;
}

void TfrmDeskMgr::RefreshGrid()
{
    const int count = m_mgr.Count();
    if (count == 0) {
        // One blank row; it names no item.
        sgDict->setRowCount(1);
        for (int column = 0; column < ColumnCount; ++column)
            sgDict->setItem(0, column, new QTableWidgetItem);
        sgDict->setCurrentCell(0, std::max(sgDict->currentColumn(), 0));
        return;
    }
    const int row = std::max(sgDict->currentRow(), 0);
    sgDict->setRowCount(count);
    for (int i = 0; i < count; ++i) {
        const TpcItem &item = *m_mgr.Item(i);
        sgDict->setItem(i, ColNumber, new QTableWidgetItem(QString::number(i + 1)));
        sgDict->setItem(i, ColType, new QTableWidgetItem(TypeText(item)));
        auto *name = new QTableWidgetItem(item.Name);
        name->setToolTip(item.Name); // a long name is cut in the column
        sgDict->setItem(i, ColName, name);
    }
    sgDict->setCurrentCell(std::min(row, count - 1), std::max(sgDict->currentColumn(), 0));
}

int TfrmDeskMgr::SelectedIndex() const
{
    const int row = sgDict->currentRow();
    return row < 0 || row >= m_mgr.Count() ? -1 : row;
}

void TfrmDeskMgr::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (event->spontaneous())
        return; // restored from the task bar, not shown
    if (!m_loaded) {
        m_loaded = true;
        m_mgr.Load(m_mgr.DefaultDataPath()); // a missing or damaged file leaves the list empty
        RefreshGrid();
        // Another program (QuvDeskTool, a second manager) may change the file while this window is open.
        auto *watcher = new TDataFileWatcher(m_mgr.DataPath, DataFileQuietMs, this);
        connect(watcher, &TDataFileWatcher::Changed, this, [this] {
            if (!m_editing)
                CatchUpWithFile();
        });
        // An empty grid over a damaged file would look like a lost list; say what happened and where it stays.
        if (!m_mgr.DamagedCopyPath.isEmpty())
            ShowError(QStringLiteral("无法读取数据文件 %1\n原因：%2\n保存修改前，原文件会保留为 %3。")
                          .arg(QDir::toNativeSeparators(m_mgr.DataPath), m_mgr.LastError,
                               QDir::toNativeSeparators(m_mgr.DamagedCopyPath)),
                      this);
        // A folder this account may not search hides the file: not a new, empty list.
        else if (!m_mgr.LastError.isEmpty() && m_mgr.LastError != QLatin1String(NoSuchFileReason))
            ShowError(QStringLiteral("无法读取数据文件 %1\n原因：%2")
                          .arg(QDir::toNativeSeparators(m_mgr.DataPath), m_mgr.LastError),
                      this);
        return;
    }
    RefreshGrid();
}

void TfrmDeskMgr::closeEvent(QCloseEvent *event)
{
    QWidget::closeEvent(event);
    if (event->isAccepted())
        emit Closed();
}

void TfrmDeskMgr::RunEdit(const std::function<void()> &edit)
{
    // An edit starts from what the file holds now, and the file is not read again under it: a change that
    // arrives meanwhile is found by the save, which then keeps the newer file.
    CatchUpWithFile();
    m_editing = true;
    edit();
    m_editing = false;
    CatchUpWithFile(); // a change that arrived during an edit that saved nothing
}

void TfrmDeskMgr::CatchUpWithFile()
{
    if (!m_mgr.FileChangedElsewhere())
        return;
    const int index = SelectedIndex();
    const QString selected = index >= 0 ? m_mgr.Item(index)->Name : QString();
    m_mgr.Reload();
    RefreshGrid();
    // The selection stays on its item wherever the other program put it.
    for (int i = 0; i < m_mgr.Count(); ++i) {
        if (!selected.isEmpty() && m_mgr.Item(i)->Name == selected) {
            SelectRow(i);
            break;
        }
    }
}

void TfrmDeskMgr::actAddExecute()
{
    RunEdit([this] {
        if (std::unique_ptr<TpcItem> item = m_editor->EditItem()) {
            m_mgr.Add(std::move(item));
            SelectRow(m_mgr.Count() - 1);
            m_mgr.SaveAndRefresh();
        }
    });
}

void TfrmDeskMgr::actEditExecute()
{
    RunEdit([this] {
        const int index = SelectedIndex();
        if (index >= 0 && m_editor->EditItem(*m_mgr.Item(index)))
            m_mgr.SaveAndRefresh();
    });
}

void TfrmDeskMgr::actDelExecute()
{
    RunEdit([this] {
        const int index = SelectedIndex();
        if (index >= 0 && AskOkCancel(QStringLiteral("是否要删除项目：") + m_mgr.Item(index)->Name, this)) {
            m_mgr.Remove(index);
            m_mgr.SaveAndRefresh();
        }
    });
}

void TfrmDeskMgr::actRunExecute()
{
    const int index = SelectedIndex();
    if (index < 0 || m_running)
        return; // one run at a time
    m_running = true;
    actRun->setEnabled(false);
    QApplication::setOverrideCursor(Qt::BusyCursor); // the window still answers while the login runs
    m_mgr.RunItemAsync(index, m_runView, this, [this](bool) {
        m_running = false;
        actRun->setEnabled(true);
        QApplication::restoreOverrideCursor(); // a failed login is told after this
    });
}

void TfrmDeskMgr::N5Click()
{
    RunEdit([this] {
        const int index = SelectedIndex();
        if (m_mgr.Count() > 1 && index > 0) {
            m_mgr.MoveToFront(index);
            SelectRow(0); // the item that became the default
            m_mgr.SaveAndRefresh();
        }
    });
}

void TfrmDeskMgr::SelectRow(int row)
{
    // The grid keeps its current row by number through the refresh that follows.
    if (row >= sgDict->rowCount())
        sgDict->setRowCount(row + 1);
    sgDict->setCurrentCell(row, std::max(sgDict->currentColumn(), 0));
}

void TfrmDeskMgr::SetShortcut(QAction *action, const QKeySequence &key)
{
    action->setShortcut(key);
    action->setShortcutContext(Qt::WindowShortcut);
    addAction(action);
}

bool TfrmDeskMgr::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() != QEvent::KeyPress)
        return QWidget::eventFilter(watched, event);
    const int key = static_cast<QKeyEvent *>(event)->key();
    if (key != Qt::Key_Return && key != Qt::Key_Enter)
        return QWidget::eventFilter(watched, event);
    if (watched == sgDict) {
        actRun->trigger();
        return true;
    }
    if (auto *button = qobject_cast<QToolButton *>(watched)) {
        button->click();
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

void TfrmDeskMgr::GridContextMenu(const QPoint &pos)
{
    const int row = sgDict->rowAt(pos.y());
    if (row >= 0)
        sgDict->setCurrentCell(row, std::max(sgDict->columnAt(pos.x()), 0));
    PopupMenu1->popup(sgDict->viewport()->mapToGlobal(pos));
}

void TfrmDeskMgr::ListSaved(TSaveOutcome outcome)
{
    RefreshGrid();
    // The grid shows the file again, without the change; the user must know before relying on it.
    if (outcome == TSaveOutcome::Collided)
        ShowError(QStringLiteral("数据文件已被其他程序修改…\n%1\n刚才的修改没有保存，列表现在显示文件中的内容。")
                      .arg(QDir::toNativeSeparators(m_mgr.DataPath)),
                  this);
    else if (outcome == TSaveOutcome::Failed)
        ShowError(QStringLiteral("无法保存数据文件 %1\n原因：%2\n刚才的修改没有保存。")
                      .arg(QDir::toNativeSeparators(m_mgr.DataPath), m_mgr.LastError),
                  this);
}
