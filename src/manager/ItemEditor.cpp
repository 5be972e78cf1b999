/*
 * Runs the dialog that creates or changes an access item. Both forms of EditItem go through Run,
 * which points m_editedItem at the item, keeps a backup, fills the controls and blocks in exec().
 * Confirming writes the entries straight into the item through CheckAndApply; if a login is
 * needed, it runs on a copy, and LoginDone then closes the dialog or leaves it open for another
 * try. m_login is set just while that login is under way.
 */
#include "ItemEditor.h"

#include "common/DesignScale.h"
#include "common/MessageDialogs.h"
#include "items/ItemEntry.h"
#include "items/ItemManager.h"
#include "items/ItemTypeSettling.h"

#include <QApplication>
#include <QCheckBox>
#include <QFocusEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>
#include <QValidator>

#include <utility>

namespace {

constexpr int DeviceNameLimit = 11;
constexpr int OtherNameLimit = 32;
// Height of the custom server panel as designed; the dialog is that much shorter without it.
constexpr int CustServerPanelHeight = 156;

std::unique_ptr<TpcItem> NewItem()
{
    auto item = std::make_unique<TpcItem>(); // no zoom, type unknown, the rest empty
    item->SwitchFullScreen = true;
    item->AutoKeepLog = true;
    return item;
}

QLineEdit *NamedEdit(const char *name, QWidget *parent)
{
    auto *edit = new QLineEdit(parent);
    edit->setObjectName(QLatin1String(name));
    return edit;
}

QCheckBox *NamedCheck(const char *name, const QString &caption, QWidget *parent)
{
    auto *check = new QCheckBox(caption, parent);
    check->setObjectName(QLatin1String(name));
    return check;
}

// A caption above its edit.
void AddField(QVBoxLayout &layout, const QString &caption, QLineEdit *edit)
{
    layout.addWidget(new QLabel(caption, edit->parentWidget()));
    layout.addWidget(edit);
}

} // namespace

// A length limit that only stops typing: text already longer (set by the program) stays, and may shrink. The line
// edit has already changed its text when it asks, so the length before the change is kept here.
class TTypingLimit : public QValidator {
  public:
    TTypingLimit(QObject *parent, int limit) : QValidator(parent), m_limit(limit) {}
    // The limit for the text now in the field, of that length.
    void Set(int limit, qsizetype currentLength)
    {
        m_limit = limit;
        m_currentLength = currentLength;
    }
    // Refuses only a text that is both over the limit and longer than the one before it. With a
    // limit of 11 and 15 characters in the field, deleting one is acceptable (14 is not more than
    // 15), while typing a 16th is Invalid.
    State validate(QString &input, int &) const override
    {
        return input.size() > m_limit && input.size() > m_currentLength ? Invalid : Acceptable;
    }

  private:
    int m_limit;
    // Has to follow each change of the field, or validate would compare with an outdated length;
    // edtRegNameChange sees to that.
    qsizetype m_currentLength = 0;
};

// Builds the controls once for all later edits; FillControls resets their contents, the server
// panel and the window size for each item.
TdlgItemEditor::TdlgItemEditor(TpcMgr &mgr, QWidget *parent) : QDialog(parent), m_mgr(mgr)
{
    setObjectName(QStringLiteral("dlgItemEditor"));
    setWindowTitle(QStringLiteral("新建项目"));
    setFont(DesignFont(*this));

    edtRegName = NamedEdit("edtRegName", this);
    m_regNameLimit = new TTypingLimit(edtRegName, OtherNameLimit);
    edtRegName->setValidator(m_regNameLimit);
    edtRegName->installEventFilter(this);
    connect(edtRegName, &QLineEdit::textChanged, this, &TdlgItemEditor::edtRegNameChange);
    edtRegPass = NamedEdit("edtRegPass", this);
    edtRegPass->setEchoMode(QLineEdit::Password);
    edtRegPass->setStyleSheet(QStringLiteral("QLineEdit { lineedit-password-character: 42; }")); // "*"
    edtDisp = NamedEdit("edtDisp", this);
    chkAutoFullScreen = NamedCheck("chkAutoFullScreen", QStringLiteral("自动进入全屏模式"), this);
    chkSwitchFullScreen = NamedCheck("chkSwitchFullScreen", QStringLiteral("允许使用F11键切换全屏"), this);
    chkAutoKeepLog = NamedCheck("chkAutoKeepLog", QStringLiteral("自动保持登录状态(仅对Lumiface)"), this);
    chkUseZoom = NamedCheck("chkUseZoom", QStringLiteral("启用手动缩放(右键菜单)"), this);

    pnlCustServer = new QWidget(this);
    pnlCustServer->setObjectName(QStringLiteral("pnlCustServer"));
    edtCustQuvServer = NamedEdit("edtCustQuvServer", pnlCustServer);
    edtCustGroupServer = NamedEdit("edtCustGroupServer", pnlCustServer);
    edtCustGUIServer = NamedEdit("edtCustGUIServer", pnlCustServer);
    auto *panelLayout = new QVBoxLayout(pnlCustServer);
    panelLayout->setContentsMargins(DesignPixels(*this, 4), DesignPixels(*this, 2), DesignPixels(*this, 14), 0);
    AddField(*panelLayout, QStringLiteral("自定义QUV服务器(含http前缀，含端口)"), edtCustQuvServer);
    AddField(*panelLayout, QStringLiteral("自定义设备组服务器(与QUV服务器只有端口不同!)"), edtCustGroupServer);
    AddField(*panelLayout, QStringLiteral("自定义Lumiface服务器"), edtCustGUIServer);

    btnDlgOk = new QPushButton(style()->standardIcon(QStyle::SP_DialogOkButton), QStringLiteral("确认"), this);
    btnDlgOk->setObjectName(QStringLiteral("btnDlgOk"));
    btnDlgOk->setDefault(true);
    connect(btnDlgOk, &QPushButton::clicked, this, &TdlgItemEditor::btnDlgOkClick);
    btnDlgCancel = new QPushButton(style()->standardIcon(QStyle::SP_DialogCancelButton), QStringLiteral("取消"), this);
    btnDlgCancel->setObjectName(QStringLiteral("btnDlgCancel"));
    // Enter on a focused button presses that button; in a field it confirms.
    connect(btnDlgCancel, &QPushButton::clicked, this, &QDialog::reject);
    for (QPushButton *button : {btnDlgOk, btnDlgCancel})
        button->setFixedSize(DesignPixels(*this, 80), DesignPixels(*this, 30));

    auto *options = new QGridLayout;
    options->addWidget(chkAutoFullScreen, 0, 0);
    options->addWidget(chkSwitchFullScreen, 0, 1);
    options->addWidget(chkAutoKeepLog, 1, 0, 1, 2);
    options->addWidget(chkUseZoom, 2, 0, 1, 2);
    lblBusy = new QLabel(QStringLiteral("正在登录…"), this);
    lblBusy->setObjectName(QStringLiteral("lblBusy"));
    lblBusy->hide();
    auto *buttons = new QHBoxLayout;
    buttons->addWidget(lblBusy);
    buttons->addStretch();
    buttons->addWidget(btnDlgOk);
    buttons->addSpacing(DesignPixels(*this, 18));
    buttons->addWidget(btnDlgCancel);

    auto *layout = new QVBoxLayout(this);
    const int margin = DesignPixels(*this, 8);
    layout->setContentsMargins(margin, margin, margin, margin);
    AddField(*layout, QStringLiteral("项目名称(Lumiface工程名/设备组名/设备序号)"), edtRegName);
    AddField(*layout, QStringLiteral("密码"), edtRegPass);
    AddField(*layout, QStringLiteral("显示名"), edtDisp);
    layout->addLayout(options);
    layout->addWidget(pnlCustServer);
    layout->addStretch();
    layout->addLayout(buttons);

    // setTabOrder links one pair at a time, so the pairs are set from first to last to form a
    // single chain. The order is not that of the screen: the buttons come first, and the Lumiface
    // server comes before the group server.
    QWidget *const tabOrder[] = {btnDlgOk,         btnDlgCancel,     edtRegName,         edtRegPass,
                                 edtDisp,          chkAutoKeepLog,   chkAutoFullScreen,  chkSwitchFullScreen,
                                 edtCustQuvServer, edtCustGUIServer, edtCustGroupServer, chkUseZoom};
    for (size_t i = 1; i < std::size(tabOrder); ++i)
        setTabOrder(tabOrder[i - 1], tabOrder[i]);
}

// The caller owns the item returned. A cancel needs no restoring here: the item is simply
// destroyed, along with anything a failed confirm wrote into it.
std::unique_ptr<TpcItem> TdlgItemEditor::EditItem()
{
    std::unique_ptr<TpcItem> item = NewItem();
    // Items are mostly added for one site: offer the servers of the last one added, where they can be seen.
    if (const TpcItem *last = m_mgr.Item(m_mgr.Count() - 1); last && CustServersShown()) {
        item->CustQuvServer = last->CustQuvServer;
        item->CustGroupServer = last->CustGroupServer;
        item->CustGUIServer = last->CustGUIServer;
    }
    // Set before Run, because CheckAndApply reads it on a confirm and the dialog still holds the
    // value of its last use.
    m_isNewItem = true;
    setWindowTitle(QStringLiteral("新建项目"));
    if (!Run(*item))
        return nullptr;
    return item;
}

bool TdlgItemEditor::EditItem(TpcItem &item)
{
    m_isNewItem = false;
    setWindowTitle(QStringLiteral("编辑项目：") + item.Name);
    if (Run(item))
        return true;
    item = m_backupItem; // undoes what a confirm that failed to log in wrote, session included
    return false;
}

// The item must stay in place while exec() runs its own event loop, since the slots reach it
// through m_editedItem; outside this call the pointer is null.
bool TdlgItemEditor::Run(TpcItem &item)
{
    m_editedItem = &item;
    // Taken before the dialog opens, because a confirm writes into the item itself; EditItem puts
    // this copy back on a cancel.
    m_backupItem = item;
    FillControls();
    const bool confirmed = exec() == QDialog::Accepted;
    m_editedItem = nullptr;
    return confirmed;
}

void TdlgItemEditor::FillControls()
{
    const TpcItem &item = *m_editedItem;
    // A changed text emits textChanged, so edtRegNameChange has fitted the limit and the known
    // length to this name before the user types.
    edtRegName->setText(item.RegName);
    edtRegPass->setText(item.RegPass);
    edtDisp->setText(item.Name);
    chkAutoFullScreen->setChecked(item.AutoFullScreen);
    chkSwitchFullScreen->setChecked(item.SwitchFullScreen);
    chkAutoKeepLog->setChecked(item.AutoKeepLog);
    chkUseZoom->setChecked(item.UseZoom);
    edtCustQuvServer->setText(item.CustQuvServer);
    edtCustGroupServer->setText(item.CustGroupServer);
    edtCustGUIServer->setText(item.CustGUIServer);

    const bool custServers = CustServersShown();
    pnlCustServer->setVisible(custServers);
    // In design units the dialog is 475 high with the server panel and 475 - 156 = 319 without it.
    const int height = custServers ? 475 : 475 - CustServerPanelHeight;
    resize(DesignPixels(*this, 422), DesignPixels(*this, height));
    // The dialog is reused, so the focus would otherwise stay where the last edit left it, for
    // example on the confirm button after a login.
    edtRegName->setFocus();
}

// Either switch is enough. EditItem asks the same question before it fills in servers, so a new
// item does not receive addresses the user cannot see.
bool TdlgItemEditor::CustServersShown() const
{
    return m_mgr.SysSetting.UseCustServer || m_mgr.Config.CfgUseCustServer;
}

bool TdlgItemEditor::eventFilter(QObject *watched, QEvent *event)
{
    // Leaving the field for another control of the dialog; not the dialog losing activation to a message box.
    if (watched == edtRegName && event->type() == QEvent::FocusOut) {
        const Qt::FocusReason reason = static_cast<QFocusEvent *>(event)->reason();
        if (reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason)
            edtRegNameExit();
    }
    // The filter only watches: the event goes on to the line edit, which has its own work to do
    // when it loses the focus.
    return QDialog::eventFilter(watched, event);
}

// Chooses the limit again after each change: 11 for a text that reads as a device name once its
// outer blanks are gone, else 32. The length handed over is that of the untrimmed text, as this is
// what validate compares.
void TdlgItemEditor::edtRegNameChange()
{
    const QString text = edtRegName->text();
    m_regNameLimit->Set(IsDeviceName(TrimBlanks(text)) ? DeviceNameLimit : OtherNameLimit, text.size());
}

// Tidies both names and offers a display name made from the item's name. The display name is
// trimmed first, so one made of blanks counts as empty and is replaced, while one the user typed
// is kept.
void TdlgItemEditor::edtRegNameExit()
{
    edtDisp->setText(TrimBlanks(edtDisp->text()));
    const QString regName = TrimBlanks(edtRegName->text());
    edtRegName->setText(regName);
    if (edtDisp->text().isEmpty())
        edtDisp->setText(DefaultDisplayName(regName));
}

// Closes at once when no login is needed; otherwise the dialog stays open and LoginDone decides.
// The first test keeps a second login from starting while one runs.
void TdlgItemEditor::btnDlgOkClick()
{
    if (IsLoggingIn())
        return;
    bool loginNeeded = false;
    if (!CheckAndApply(loginNeeded))
        return;
    if (!loginNeeded) {
        accept();
        return;
    }
    // The login runs on a copy of the item, off this thread; the dialog stays responsive and 取消 abandons it.
    m_login = new QObject(this);
    SetBusy(true);
    // The context is a child of the dialog, so it is destroyed with the dialog and the captured
    // this is not used afterwards.
    m_mgr.Logins.Start(
        *m_editedItem, m_login, [this](bool ok, const TpcItem &loggedIn) { LoginDone(ok, loggedIn); },
        SettleTypeByLogin);
}

void TdlgItemEditor::LoginDone(bool ok, const TpcItem &loggedIn)
{
    // The member is null before the object is deleted, so IsLoggingIn() is false from here on and
    // a new confirm can start another login after a failure.
    delete std::exchange(m_login, nullptr);
    SetBusy(false);
    // Only the results of the login come back from the copy; the entries are in the item already.
    // They are taken after a failure too, because the error text is made from the item's session.
    TpcItem &item = *m_editedItem;
    item.Type = loggedIn.Type; // the login settled it
    item.TakeLogin(loggedIn);
    if (!ok) {
        ShowError(QStringLiteral("登录错误：") + ExplainLoginError(item.Session()), this);
        return;
    }
    accept();
}

// Locks the entries during a login, as CheckAndApply has already read them and later typing would
// not take part. The search covers nested children, so the fields inside the server panel are
// locked too.
void TdlgItemEditor::SetBusy(bool busy)
{
    lblBusy->setVisible(busy);
    for (QWidget *control : findChildren<QWidget *>()) {
        if (control != btnDlgCancel && control != lblBusy &&
            (qobject_cast<QLineEdit *>(control) || qobject_cast<QCheckBox *>(control) || control == btnDlgOk))
            control->setEnabled(!busy);
    }
    if (busy)
        btnDlgCancel->setFocus(); // Enter and Esc now both mean: stop
    else
        btnDlgOk->setFocus();
}

// 取消, Esc and closing the window all arrive here: the button is connected to QDialog::reject, but
// the call is virtual.
void TdlgItemEditor::reject()
{
    // An abandoned login's late result is dropped with its context; the item was never touched by it.
    if (IsLoggingIn()) {
        delete std::exchange(m_login, nullptr);
        SetBusy(false);
    }
    QDialog::reject();
}

bool TdlgItemEditor::CheckAndApply(bool &loginNeeded)
{
    TpcItem &item = *m_editedItem;
    // Filled by position, so the order must be that of the members of TItemEntry. Neighbours share
    // a type, so a swapped pair would still compile; note that the servers go in as GUI, QUV,
    // group, unlike on screen.
    const TItemEntry entry{edtDisp->text(),
                           edtRegName->text(),
                           edtRegPass->text(),
                           chkAutoKeepLog->isChecked(),
                           chkAutoFullScreen->isChecked(),
                           chkSwitchFullScreen->isChecked(),
                           chkUseZoom->isChecked(),
                           edtCustGUIServer->text(),
                           edtCustQuvServer->text(),
                           edtCustGroupServer->text()};
    const QString refusal = CheckItemEntry(m_mgr, m_isNewItem ? nullptr : &item, entry);
    if (!refusal.isEmpty()) {
        ShowError(refusal, this);
        return false;
    }
    // Asked before ApplyItemEntry, which overwrites the old credentials that the entry is compared
    // with.
    loginNeeded = EntryNeedsLogin(m_isNewItem ? nullptr : &item, entry);
    ApplyItemEntry(item, entry);
    return true;
}
