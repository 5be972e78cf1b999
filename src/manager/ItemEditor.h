#pragma once

#include "items/Item.h"

#include <QDialog>

#include <memory>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class TpcMgr;
class TTypingLimit;

// The dialog that creates an access item or changes one. It writes into the item and proves new credentials by
// logging in, which also settles the item's type; cancelling puts an existing item back as it was.
class TdlgItemEditor : public QDialog {
    Q_OBJECT
  public:
    explicit TdlgItemEditor(TpcMgr &mgr, QWidget *parent = nullptr);

    // Creates a new item; null when the user cancelled.
    std::unique_ptr<TpcItem> EditItem();
    // Changes item; false when the user cancelled, and item is then exactly as before.
    bool EditItem(TpcItem &item);

    // The first part of "确认": checks the entries and writes them into the item; false (after an error box) keeps
    // the dialog open. loginNeeded tells whether the item is new or its credentials changed: it is then logged in,
    // off this thread, before the dialog closes.
    bool CheckAndApply(bool &loginNeeded);

    bool IsNewItem() const { return m_isNewItem; }
    // True while the login of "确认" runs ("正在登录…" shows, only 取消 answers).
    bool IsLoggingIn() const { return m_login != nullptr; }

  public slots:
    // Cancels the dialog, abandoning a login under way.
    void reject() override;

  protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

  private:
    bool Run(TpcItem &item);
    void FillControls();
    bool CustServersShown() const;
    void edtRegNameChange();
    void edtRegNameExit();
    void btnDlgOkClick();
    void LoginDone(bool ok, const TpcItem &loggedIn);
    void SetBusy(bool busy);

    TpcMgr &m_mgr;
    bool m_isNewItem = false;
    TpcItem *m_editedItem = nullptr;
    TpcItem m_backupItem;

    QLineEdit *edtRegName;
    TTypingLimit *m_regNameLimit;
    QLineEdit *edtRegPass;
    QLineEdit *edtDisp;
    QCheckBox *chkAutoFullScreen;
    QCheckBox *chkSwitchFullScreen;
    QCheckBox *chkAutoKeepLog;
    QCheckBox *chkUseZoom;
    QWidget *pnlCustServer;
    QLineEdit *edtCustQuvServer;
    QLineEdit *edtCustGroupServer;
    QLineEdit *edtCustGUIServer;
    QPushButton *btnDlgOk;
    QPushButton *btnDlgCancel;
    QLabel *lblBusy;
    QObject *m_login = nullptr; // context of the login under way; deleting it drops the result
};
