#pragma once

#include <QObject>

#include <thread>

// The programs' pause between an address change and the reload it brings, so that the network settles first.
constexpr int NetChangeDelayMs = 1500;

// Tells its listeners that the computer's IPv4 address table changed: a worker thread waits on the kernel's
// address notices and, delayMs after a change, the notifier emits AddressesChanged on the thread it lives on; a
// burst of changes within the delay gives one signal. One per program, owned by its start; the thread ends with it.
class TNetChangeNotifier : public QObject {
    Q_OBJECT
  public:
    explicit TNetChangeNotifier(int delayMs, QObject *parent = nullptr);
    ~TNetChangeNotifier() override;
    TNetChangeNotifier(const TNetChangeNotifier &) = delete;
    TNetChangeNotifier &operator=(const TNetChangeNotifier &) = delete;

    // Listens from now on: a change after it returns is reported. False, with a warning line, when the change
    // socket cannot be made; a second call does nothing and answers as the first.
    bool Start();

  signals:
    // The address table changed delayMs ago.
    void AddressesChanged();

  private:
    void Loop();

    int m_delayMs;
    int m_socket = -1;
    int m_stop = -1; // an eventfd that ends the loop
    bool m_started = false;
    std::thread m_thread;
};
