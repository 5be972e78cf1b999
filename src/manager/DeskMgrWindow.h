#pragma once

#include <QWidget>

#include <functional>

class QAction;
class QKeySequence;
class QMenu;
class QTableWidget;
class QToolButton;
class TdlgItemEditor;
class TpcItemView;
class TpcMgr;
enum class TSaveOutcome;

// The manager's main window: the list of access items in a grid, with commands to add, edit, delete and run an
// item and to make one the default. The data file is loaded at the first show and saved after every change; when
// another program changes it, the grid follows unless an edit is under way.
class TfrmDeskMgr : public QWidget {
    Q_OBJECT
  public:
    // runView shows the items that are run.
    TfrmDeskMgr(TpcMgr &mgr, TpcItemView &runView, QWidget *parent = nullptr);
    ~TfrmDeskMgr() override;

    // Fills the grid from the list, keeping the current row by its number.
    void RefreshGrid();
    // List position of the item in the current row; -1 when the row shows none.
    int SelectedIndex() const;
    // True while the login of a run is under way (运行 is then disabled).
    bool IsRunning() const { return m_running; }

    TdlgItemEditor &Editor() const { return *m_editor; }

  signals:
    // The window was closed: the program ends.
    void Closed();

  protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

  private:
    void CreateGrid();
    void actAddExecute();
    void actEditExecute();
    void actDelExecute();
    void actRunExecute();
    void N5Click();
    // Runs an edit of the list on the list as the file holds it; the file's changes wait until it is over.
    void RunEdit(const std::function<void()> &edit);
    // Reads the data file again when another program changed it, keeping the selected item.
    void CatchUpWithFile();
    void GridContextMenu(const QPoint &pos);
    void SelectRow(int row);
    void SetShortcut(QAction *action, const QKeySequence &key);
    void ListSaved(TSaveOutcome outcome);
    QToolButton *CommandButton(const char *name, QAction *action);

    TpcMgr &m_mgr;
    TpcItemView &m_runView;
    TdlgItemEditor *m_editor;
    QAction *actAdd;
    QAction *actEdit;
    QAction *actDel;
    QAction *actRun;
    QAction *N5; // "设为默认"
    QTableWidget *sgDict;
    QMenu *PopupMenu1;
    bool m_loaded = false;
    bool m_running = false; // an item's login for 运行 is under way
    bool m_editing = false; // an edit of the list (a dialog) is under way
};
