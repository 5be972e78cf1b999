#pragma once

#include <QApplication>

#include <functional>

// The application object of both programs: an exception that escapes an event handler is shown in an error box
// and ends the program instead of aborting it silently.
class TQuvApplication : public QApplication {
  public:
    TQuvApplication(int &argc, char **argv);
    bool notify(QObject *receiver, QEvent *event) override;
};

// Exit code of a program ended by an exception that nothing caught.
constexpr int ExitCodeUncaughtException = 1;

// Runs a program (its start-up and event loop) and answers its exit code; an exception that escapes the start-up
// is shown in an error box and ends the program with ExitCodeUncaughtException.
int RunShowingErrors(const std::function<int()> &program);
