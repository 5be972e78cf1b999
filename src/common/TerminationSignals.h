#pragma once

#include <QSocketNotifier>

#include <functional>
#include <memory>

// Turns SIGTERM and SIGINT into a call on the event loop's thread, so that a service manager's stop or Ctrl+C ends
// the program through its own clean-up instead of killing it. The handler only writes the signal's number to a
// pipe (the self-pipe form: nothing but write(2) is safe there); the loop reads it. One object at a time; the
// signals get their former handling back when it goes.
class TTerminationSignals {
  public:
    // onSignal is called with the signal's number, on the thread that made this object.
    explicit TTerminationSignals(std::function<void(int signal)> onSignal);
    ~TTerminationSignals();
    TTerminationSignals(const TTerminationSignals &) = delete;
    TTerminationSignals &operator=(const TTerminationSignals &) = delete;

  private:
    void Read();

    std::function<void(int)> m_onSignal;
    int m_readEnd = -1;
    std::unique_ptr<QSocketNotifier> m_notifier;
};
