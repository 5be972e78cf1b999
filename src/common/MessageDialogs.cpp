#include "MessageDialogs.h"

#include "DebugPrint.h"
#include "DialogWindow.h"
#include "TouchSize.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QFileDialog>
#include <QInputDialog>
#include <QLabel>
#include <QLayout>
#include <QMessageBox>
#include <QPointer>
#include <QShowEvent>
#include <QWindow>

#include <deque>
#include <mutex>
#include <optional>

namespace {

const QString ErrorCaption = QStringLiteral("错误");
const QString QuestionCaption = QStringLiteral("询问");
const QString BlockMoreText = QStringLiteral("阻止此页面再显示对话框");

struct SeamReply {
    bool Ok = false;
    QString Text;
    bool Block = false;
};

struct SeamState {
    std::mutex mutex;
    bool installed = false;
    std::deque<SeamReply> answers;
    std::vector<DialogRecord> shown;
};

SeamState &Seam()
{
    static SeamState state;
    return state;
}

// With the seam installed: records the dialog and answers it; otherwise nothing.
std::optional<SeamReply> SeamAnswer(const QString &caption, const QString &text, bool *blockMore = nullptr)
{
    SeamState &seam = Seam();
    std::lock_guard lock(seam.mutex);
    if (!seam.installed)
        return std::nullopt;
    seam.shown.push_back({caption, text, blockMore != nullptr});
    SeamReply answer;
    if (!seam.answers.empty()) {
        answer = seam.answers.front();
        seam.answers.pop_front();
    }
    if (blockMore)
        *blockMore = answer.Block;
    return answer;
}

// The dialogs these functions have open, for CloseDialogsOver; used on the user-interface thread only.
std::vector<QPointer<QDialog>> &OpenDialogs()
{
    static std::vector<QPointer<QDialog>> open;
    return open;
}

// Runs a dialog's loop while it counts as open.
int ExecOpen(QDialog &dialog)
{
    std::vector<QPointer<QDialog>> &open = OpenDialogs();
    open.emplace_back(&dialog);
    const int result = dialog.exec();
    std::erase_if(open, [&dialog](const QPointer<QDialog> &entry) { return !entry || entry == &dialog; });
    return result;
}

// The check box that lets a person stop a page's run of dialogs; null without blockMore.
QCheckBox *BlockMoreBox(bool *blockMore)
{
    if (!blockMore)
        return nullptr;
    *blockMore = false;
    return new QCheckBox(BlockMoreText);
}

// A hidden owner (the manager's browser window before an item shows) would put the box where nobody looks; without
// an active window a full-screen window of the program is the owner, so the box shows over it. A hidden kiosk
// window stays the owner: it is about to show (a refused login at start is that quick), and the box must keep
// above it once it does.
QWidget *OwnerOrActive(QWidget *owner)
{
    if (owner && (owner->isVisible() || IsKioskOwner(owner)))
        return owner;
    if (QWidget *active = QApplication::activeWindow())
        return active;
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        if (widget->isVisible() && widget->isFullScreen())
            return widget;
    }
    return nullptr;
}

// Over a kiosk the dialog keeps above it; elsewhere it asks to stay on top.
void KeepAbove(QDialog &dialog)
{
    if (IsKioskOwner(dialog.parentWidget()))
        KeepOverKiosk(dialog);
    else
        dialog.setWindowFlag(Qt::WindowStaysOnTopHint);
}

// Keeps a dialog centred over its owner while it is open: an owner shown a moment before (at start) is placed by
// the window manager only after the dialog was.
void FollowOwner(QDialog &dialog)
{
    QWidget *owner = dialog.parentWidget();
    QWindow *ownerWindow = owner ? owner->window()->windowHandle() : nullptr;
    if (!ownerWindow)
        return;
    const auto centre = [&dialog] {
        if (dialog.isVisible())
            PlaceOverOwner(dialog);
    };
    for (auto signal : {&QWindow::xChanged, &QWindow::yChanged, &QWindow::widthChanged, &QWindow::heightChanged})
        QObject::connect(ownerWindow, signal, &dialog, centre);
}

// One line for support staff (quvdesk.dialogs.debug): what the box says and offers, as the person sees it.
void LogShown(const QMessageBox &box)
{
    if (!LogDialogs().isDebugEnabled())
        return;
    QStringList buttons;
    for (const QAbstractButton *button : box.buttons())
        buttons << button->text();
    QString text = box.text();
    text.replace(QLatin1Char('\n'), QLatin1String("\\n"));
    LogDebug(LogDialogs(), QStringLiteral("box shown: %1 | %2 | %3").arg(box.windowTitle(), text, buttons.join(", ")));
}

// A message box with touch-sized buttons that fits its screen.
class TFittedMessageBox : public QMessageBox {
  public:
    using QMessageBox::QMessageBox;

  protected:
    void showEvent(QShowEvent *event) override
    {
        if (!event->spontaneous())
            MakeTouchSized(*this);
        QMessageBox::showEvent(event); // sizes the box to its text
        if (!event->spontaneous()) {
            FitToScreen(*this);
            LogShown(*this);
        }
    }
};

// The one-line input dialog with a touch-sized field and buttons, its prompt as plain wrapped text, fitting its
// screen.
class TFittedInputDialog : public QInputDialog {
  public:
    using QInputDialog::QInputDialog;

  protected:
    void showEvent(QShowEvent *event) override
    {
        if (!event->spontaneous()) {
            for (QLabel *label : findChildren<QLabel *>()) {
                label->setTextFormat(Qt::PlainText); // the prompt may be a page's
                label->setWordWrap(true);
            }
            MakeTouchSized(*this);
            adjustSize();
        }
        QInputDialog::showEvent(event);
        if (!event->spontaneous())
            FitToScreen(*this);
    }
};

int ShowBox(QMessageBox::Icon icon, const QString &caption, const QString &text, QMessageBox::StandardButtons buttons,
            QWidget *owner, bool *blockMore = nullptr)
{
    TFittedMessageBox box(icon, caption, text, buttons, OwnerOrActive(owner));
    box.setTextFormat(Qt::PlainText); // texts come from servers, pages and files: never markup
    KeepAbove(box);
    QCheckBox *block = BlockMoreBox(blockMore);
    if (block)
        box.setCheckBox(block);
    FollowOwner(box);
    const int result = ExecOpen(box);
    if (block)
        *blockMore = block->isChecked();
    return result;
}

} // namespace

void ShowInfo(const QString &text, QWidget *owner, bool *blockMore)
{
    const QString caption = QApplication::applicationDisplayName();
    if (SeamAnswer(caption, text, blockMore))
        return;
    ShowBox(QMessageBox::Information, caption, text, QMessageBox::Ok, owner, blockMore);
}

void ShowError(const QString &text, QWidget *owner)
{
    if (SeamAnswer(ErrorCaption, text))
        return;
    ShowBox(QMessageBox::Critical, ErrorCaption, text, QMessageBox::Ok, owner);
}

bool AskOkCancel(const QString &text, QWidget *owner, bool *blockMore)
{
    if (const auto answer = SeamAnswer(QuestionCaption, text, blockMore))
        return answer->Ok;
    return ShowBox(QMessageBox::Question, QuestionCaption, text, QMessageBox::Ok | QMessageBox::Cancel, owner,
                   blockMore) == QMessageBox::Ok;
}

bool AskText(QString &value, const QString &prompt, QWidget *owner, bool *blockMore)
{
    if (const auto answer = SeamAnswer(QuestionCaption, prompt, blockMore)) {
        if (answer->Ok)
            value = answer->Text;
        return answer->Ok;
    }
    TFittedInputDialog dialog(OwnerOrActive(owner));
    KeepAbove(dialog);
    dialog.setWindowTitle(QuestionCaption);
    dialog.setLabelText(prompt);
    dialog.setTextValue(value);
    QCheckBox *block = BlockMoreBox(blockMore);
    if (block && dialog.layout())
        dialog.layout()->addWidget(block); // under the buttons: the dialog keeps its own layout
    FollowOwner(dialog);
    const bool accepted = ExecOpen(dialog) == QDialog::Accepted;
    if (block)
        *blockMore = block->isChecked();
    if (!accepted)
        return false;
    value = dialog.textValue();
    return true;
}

void CloseDialogsOver(const QWidget *owner)
{
    // A copy: rejecting a dialog does not leave its loop at once, but the list may change under later calls.
    const std::vector<QPointer<QDialog>> open = OpenDialogs();
    for (const QPointer<QDialog> &dialog : open) {
        if (dialog && dialog->parentWidget() == owner)
            dialog->reject();
    }
}

DialogSeam::DialogSeam()
{
    SeamState &seam = Seam();
    std::lock_guard lock(seam.mutex);
    seam.installed = true;
    seam.answers.clear();
    seam.shown.clear();
}

DialogSeam::~DialogSeam()
{
    SeamState &seam = Seam();
    std::lock_guard lock(seam.mutex);
    seam.installed = false;
}

void DialogSeam::Answer(bool ok, const QString &text, bool block)
{
    SeamState &seam = Seam();
    std::lock_guard lock(seam.mutex);
    seam.answers.push_back({ok, text, block});
}

std::vector<DialogRecord> DialogSeam::Shown() const
{
    SeamState &seam = Seam();
    std::lock_guard lock(seam.mutex);
    return seam.shown;
}

bool AskSaveFile(QString &path, const QString &fileName, QWidget *owner)
{
    if (const auto answer = SeamAnswer(QString(), fileName)) {
        if (answer->Ok)
            path = answer->Text;
        return answer->Ok;
    }
    const QString chosen = QFileDialog::getSaveFileName(OwnerOrActive(owner), QString(), fileName);
    if (chosen.isEmpty())
        return false;
    path = chosen;
    return true;
}

QString BareFileName(const QString &name)
{
    const qsizetype cut = std::max(name.lastIndexOf(QLatin1Char('/')), name.lastIndexOf(QLatin1Char('\\')));
    return name.mid(cut + 1);
}
