#include "MessageDialogs.h"

#include "DialogWindow.h"
#include "TouchSize.h"

#include <QApplication>
#include <QFileDialog>
#include <QInputDialog>
#include <QLabel>
#include <QMessageBox>
#include <QShowEvent>
#include <QWindow>

#include <deque>
#include <mutex>
#include <optional>

namespace {

const QString ErrorCaption = QStringLiteral("错误");
const QString QuestionCaption = QStringLiteral("询问");

struct SeamState {
    std::mutex mutex;
    bool installed = false;
    std::deque<std::pair<bool, QString>> answers;
    std::vector<DialogRecord> shown;
};

SeamState &Seam()
{
    static SeamState state;
    return state;
}

// With the seam installed: records the dialog and answers it; otherwise nothing.
std::optional<std::pair<bool, QString>> SeamAnswer(const QString &caption, const QString &text)
{
    SeamState &seam = Seam();
    std::lock_guard lock(seam.mutex);
    if (!seam.installed)
        return std::nullopt;
    seam.shown.push_back({caption, text});
    if (seam.answers.empty())
        return std::make_pair(false, QString());
    auto answer = seam.answers.front();
    seam.answers.pop_front();
    return answer;
}

// A hidden owner (the manager's browser window before an item shows) would put the box where nobody looks; without
// an active window a full-screen window of the program is the owner, so the box shows over it.
QWidget *OwnerOrActive(QWidget *owner)
{
    if (owner && owner->isVisible())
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
        if (!event->spontaneous())
            FitToScreen(*this);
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
            QWidget *owner)
{
    TFittedMessageBox box(icon, caption, text, buttons, OwnerOrActive(owner));
    box.setTextFormat(Qt::PlainText); // texts come from servers, pages and files: never markup
    KeepAbove(box);
    FollowOwner(box);
    return box.exec();
}

} // namespace

void ShowInfo(const QString &text, QWidget *owner)
{
    const QString caption = QApplication::applicationDisplayName();
    if (SeamAnswer(caption, text))
        return;
    ShowBox(QMessageBox::Information, caption, text, QMessageBox::Ok, owner);
}

void ShowError(const QString &text, QWidget *owner)
{
    if (SeamAnswer(ErrorCaption, text))
        return;
    ShowBox(QMessageBox::Critical, ErrorCaption, text, QMessageBox::Ok, owner);
}

bool AskOkCancel(const QString &text, QWidget *owner)
{
    if (const auto answer = SeamAnswer(QuestionCaption, text))
        return answer->first;
    return ShowBox(QMessageBox::Question, QuestionCaption, text, QMessageBox::Ok | QMessageBox::Cancel, owner) ==
           QMessageBox::Ok;
}

bool AskText(QString &value, const QString &prompt, QWidget *owner)
{
    if (const auto answer = SeamAnswer(QuestionCaption, prompt)) {
        if (answer->first)
            value = answer->second;
        return answer->first;
    }
    TFittedInputDialog dialog(OwnerOrActive(owner));
    KeepAbove(dialog);
    dialog.setWindowTitle(QuestionCaption);
    dialog.setLabelText(prompt);
    dialog.setTextValue(value);
    FollowOwner(dialog);
    if (dialog.exec() != QDialog::Accepted)
        return false;
    value = dialog.textValue();
    return true;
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

void DialogSeam::Answer(bool ok, const QString &text)
{
    SeamState &seam = Seam();
    std::lock_guard lock(seam.mutex);
    seam.answers.emplace_back(ok, text);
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
        if (answer->first)
            path = answer->second;
        return answer->first;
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
