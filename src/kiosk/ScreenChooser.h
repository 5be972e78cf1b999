#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

class QScreen;
class QWidget;

// Keeps the window on the monitor the configuration names (by its name, or its number counted from 0 in the
// order the display system lists them); full screen covers that monitor only. When it goes away the window moves
// to the primary monitor, and back when it returns. A monitor of another X screen of the display is not reached
// (the display name chooses the X screen): the window stays, and standard error says so.
class TScreenChooser : public QObject {
    Q_OBJECT
  public:
    TScreenChooser(QWidget &window, const QString &choice);

    // The monitor the choice names among those there now; null when none (the primary is used then).
    QScreen *Chosen() const;
    // Moves the window onto the chosen monitor, or the primary one.
    void Place();

  private:
    QWidget &m_window;
    QString m_choice;
    bool m_missingReported = false;
    bool m_otherXScreenReported = false;
};
