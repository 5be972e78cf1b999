/*
 * Guards leaving the kiosk with a PIN dialog: MayLeave lets the caller go if unlocked, else runs
 * the dialog and remembers success in m_unlocked until Lock clears it.
 */
#include "ExitLock.h"

#include "PinDialog.h"
#include "common/DebugPrint.h"
#include "items/ExitPin.h"

#include <QWidget>

TExitLock::TExitLock(const QString &storedHash, QWidget &window)
    : QObject(&window), m_hash(storedHash), m_damaged(IsExitPinDamaged(storedHash)), m_window(window),
      m_backoff([this] { return m_clock.elapsed(); })
{
    m_clock.start();
    if (m_damaged)
        LogWarning(LogKiosk(),
                   QStringLiteral("ExitPin: the stored PIN hash cannot be read; the kiosk cannot be unlocked"));
}

bool TExitLock::IsLocked() const
{
    return !m_hash.isEmpty() && !m_unlocked;
}

void TExitLock::Lock()
{
    if (m_hash.isEmpty() || !m_unlocked)
        return;
    m_unlocked = false;
    emit LockChanged(true);
}

bool TExitLock::MayLeave()
{
    if (!IsLocked())
        return true;
    if (m_asking)
        return false; // a second F11 or close while the PIN is asked for
    // The dialog's exec runs its own event loop, so MayLeave can be entered again meanwhile.
    // m_backoff is a member, so the same one serves each dialog.
    m_asking = true;
    TPinDialog dialog([this](const QString &pin) { return CheckExitPin(m_hash, pin); }, m_backoff, m_damaged,
                      &m_window);
    const bool entered = dialog.exec() == QDialog::Accepted;
    // Reset before LockChanged, whose slots may call back in.
    m_asking = false;
    if (entered) {
        m_unlocked = true;
        emit LockChanged(false);
    }
    return entered;
}
