#pragma once

#include <QObject>
#include <QProcess>

class QWidget;
class TProgramWindowLift;
class TTextFocusWatch;

// A keyboard program of the integrator's (OnScreenKeyboard=<command>): started when a text field takes the focus,
// ended when the focus leaves it. It runs in a window of its own and types through the display system; on X11 its
// window is put above the kiosk's, under which it would open.
class TKeyboardProgram : public QObject {
    Q_OBJECT
  public:
    // over: the kiosk's window, which the program's window goes above; null leaves it where it opens.
    explicit TKeyboardProgram(const QString &commandLine, QWidget *over = nullptr, QObject *parent = nullptr);
    ~TKeyboardProgram() override;

    // True while the program runs.
    bool IsShown() const;

  private:
    void Follow(bool takesText);

    QString m_program;
    QStringList m_arguments;
    QProcess m_process;
    TTextFocusWatch *m_focus;
    TProgramWindowLift *m_lift = nullptr;
    bool m_wanted = false;
    bool m_failed = false;
    bool m_ending = false; // terminated for a focus that left, not yet finished
};
