#pragma once

#include <QObject>
#include <QTimer>

// Tells when the keyboard focus has settled in or out of a text field: a field of the page or a line edit of a
// dialog. A short settling time keeps a move between two fields from reading as leaving them.
class TTextFocusWatch : public QObject {
    Q_OBJECT
  public:
    explicit TTextFocusWatch(QObject *parent = nullptr);

    // True when the object with the keyboard focus takes text now.
    static bool FocusTakesText();

  signals:
    // The focus settled; takesText as FocusTakesText then.
    void Settled(bool takesText);

  private:
    QTimer m_settle;
};
