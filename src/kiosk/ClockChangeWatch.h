#pragma once

#include <QObject>

class QSocketNotifier;

// Tells when the system's wall clock is set (by hand, by time synchronisation after boot): a timer of the real-time
// clock that the kernel cancels on every such setting. Nothing is told where the kernel has no such timer.
class TClockChangeWatch : public QObject {
    Q_OBJECT
  public:
    explicit TClockChangeWatch(QObject *parent = nullptr);
    ~TClockChangeWatch() override;

  signals:
    void ClockSet();

  private:
    void Arm();
    void Readable();

    int m_fd = -1;
    QSocketNotifier *m_notifier = nullptr;
};
