#pragma once

#include "Item.h"

#include <QDialog>

#include <memory>

class QCheckBox;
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

    // The work of "确认": checks the entries, writes them into the item and logs it in when it is new or its
    // credentials changed; false (after an error box) keeps the dialog open.
    bool CheckAndApply();

    bool IsNewItem() const { return m_isNewItem; }

  protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

  private:
    bool Run(TpcItem &item);
    void FillControls();
    bool CustServersShown() const;
    void edtRegNameChange();
    void edtRegNameExit();
    void btnDlgOkClick();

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
};

// Trims characters whose code is that of the blank or lower from both ends (control characters too, other
// Unicode blanks stay).
QString TrimBlanks(const QString &text);
