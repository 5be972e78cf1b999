#pragma once

#include "items/ExitPin.h"

#include <QDialog>
#include <QTimer>

#include <functional>

class QLabel;
class QLineEdit;
class QPushButton;
class TPinBackoff;

// Asks for the exit PIN on top of the page, by touch: digit keys scaled to the screen, delete, OK and Cancel (a
// keyboard works too), kept above the kiosk. A wrong PIN locks the keys for the back-off's wait; the dialog ends
// accepted only on the right PIN.
class TPinDialog : public QDialog {
    Q_OBJECT
  public:
    // check tells what a typed PIN meets; backoff is kept by the caller, so closing the dialog does not reset it;
    // with damaged set the stored PIN is unreadable and nothing unlocks.
    TPinDialog(std::function<TExitPinCheck(const QString &)> check, TPinBackoff &backoff, bool damaged,
               QWidget *parent = nullptr);

    // The text the dialog shows under the PIN (the reason of the last refusal).
    QString Message() const;

  protected:
    void keyPressEvent(QKeyEvent *event) override;
    void showEvent(QShowEvent *event) override;

  private:
    void Type(QChar digit);
    void Erase();
    void Submit();
    void ShowWait();

    std::function<TExitPinCheck(const QString &)> m_check;
    TPinBackoff &m_backoff;
    QLineEdit *m_pin;
    QLabel *m_message;
    QList<QPushButton *> m_keys;
    QTimer m_waitTick; // counts the back-off down on screen
    bool m_damaged = false;
};
