#pragma once

#include <QApplication>

// The application object of both programs: an exception that escapes an event handler is shown in an error box
// and ends the program instead of aborting it silently.
class TQuvApplication : public QApplication {
  public:
    TQuvApplication(int &argc, char **argv);
    bool notify(QObject *receiver, QEvent *event) override;
};

// Exit code of a program ended by an exception that nothing caught.
constexpr int ExitCodeUncaughtException = 1;
