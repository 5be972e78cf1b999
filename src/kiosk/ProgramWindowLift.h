#pragma once

#include <QObject>
#include <QPointer>
#include <QTimer>

#include <set>

class QWidget;

// Puts another program's windows above the kiosk's window on X11: a keyboard program's window would open under
// the full-screen kiosk, which the window manager keeps on top (or which covers the screen by itself without one).
// A window of the program (by its _NET_WM_PID) is made transient for the kiosk, so that a window manager stacks it
// above the kiosk, and raised. It looks often while the program may still map its window, then twice a second
// while it runs, raising a lifted window again that the kiosk has come over (the kiosk taking the focus back).
class TProgramWindowLift : public QObject {
    Q_OBJECT
  public:
    static constexpr int LookMs = 100;
    static constexpr int Looks = 100; // 10 s for the program to map its window
    static constexpr int KeepMs = 500;

    TProgramWindowLift(QWidget &over, QObject *parent = nullptr);

    // Lifts the windows of the process pid from now on; 0 stops.
    void Follow(qint64 pid);

  private:
    void Look();

    QPointer<QWidget> m_over;
    QTimer m_look;
    qint64 m_pid = 0;
    int m_looks = 0;
    std::set<unsigned> m_lifted;
};
