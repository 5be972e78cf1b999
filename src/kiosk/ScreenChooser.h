#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

class QScreen;
class QWidget;

// Keeps the window on the monitor the configuration names (by its name, or its number counted from 0 in the
// order the display system lists them); full screen covers that monitor only. When it goes away the window moves
// to the primary monitor, and back when it returns.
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
};
