#pragma once

#include "PinBackoff.h"
#include "browser/ExitGuard.h"

#include <QElapsedTimer>
#include <QObject>
#include <QPointer>

class QWidget;

// The exit PIN's lock: with a PIN stored, leaving asks for it in a PIN dialog over the window; once it was
// entered the kiosk stays open until Lock. A stored hash that cannot be read never unlocks.
class TExitLock : public QObject, public TExitGuard {
    Q_OBJECT
  public:
    // storedHash is the settings' ExitPin (empty: no PIN); dialogs open over window.
    TExitLock(const QString &storedHash, QWidget &window);

    bool MayLeave() override;
    // True while a PIN is stored and was not entered since the last Lock.
    bool IsLocked() const;
    // Asks for the PIN again before the next leave (entering full screen does this).
    void Lock();

  signals:
    // The lock closed or opened.
    void LockChanged(bool locked);

  private:
    QString m_hash;
    bool m_damaged;
    QWidget &m_window;
    QElapsedTimer m_clock;
    TPinBackoff m_backoff;
    bool m_unlocked = false;
    bool m_asking = false;
};
