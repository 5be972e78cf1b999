#pragma once

#include <QString>

#include <vector>

class QWidget;

// Modal message dialogs, always on top, fitting their screen with touch-sized buttons; texts show as plain text.
// A null or hidden owner means the application's active window (without one, a full-screen window of the
// program). Over a full-screen owner they keep above it as a kiosk needs (see KeepOverKiosk).

// With blockMore, a box also offers the check box "阻止此页面再显示对话框" (a page that opens box after box), and
// *blockMore tells whether it was ticked.

// Information box captioned with the application's title.
void ShowInfo(const QString &text, QWidget *owner = nullptr, bool *blockMore = nullptr);
// Error box captioned "错误".
void ShowError(const QString &text, QWidget *owner = nullptr);
// Question box captioned "询问" with OK and Cancel; true only for OK.
bool AskOkCancel(const QString &text, QWidget *owner = nullptr, bool *blockMore = nullptr);
// One-line input captioned "询问", pre-filled with value; true when confirmed, value then holds the entry.
bool AskText(QString &value, const QString &prompt, QWidget *owner = nullptr, bool *blockMore = nullptr);

// Closes, as Cancel, the boxes and input dialogs of these functions that are open over owner (the dialogs of a
// page that is being replaced); each call returns once control is back in its dialog's loop.
void CloseDialogsOver(const QWidget *owner);

// Save-file dialog pre-filled with fileName; true when a file was chosen, path then holds it.
bool AskSaveFile(QString &path, const QString &fileName, QWidget *owner = nullptr);
// The last part of a suggested name: a name with folders in it must not choose the folder.
QString BareFileName(const QString &name);

// One dialog as it was asked for.
struct DialogRecord {
    QString Caption;
    QString Text;
    bool OfferedBlock = false; // the box offered to block the page's further dialogs
};

// Lets tests answer the dialogs without a person: while installed, no dialog is shown; each is recorded, and
// questions take the next queued answer (none queued: Cancel).
class DialogSeam {
  public:
    DialogSeam();
    ~DialogSeam();
    DialogSeam(const DialogSeam &) = delete;
    DialogSeam &operator=(const DialogSeam &) = delete;

    // Queues the answer of the next question: OK or Cancel, the text an input dialog returns (the path for a
    // save dialog), and whether a box that offers to block the page's further dialogs gets it ticked.
    void Answer(bool ok, const QString &text = QString(), bool block = false);
    // The dialogs asked for so far, in order.
    std::vector<DialogRecord> Shown() const;
};
