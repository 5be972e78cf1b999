#pragma once

#include <QString>

class QWidget;
class TpcMgr;

// Sets the kiosk's exit PIN from two entries: empty both clears it, else both must be the same PIN of 4 to 12
// digits. On success the hash replaces the settings' ExitPin and the list is saved; the answer is the reason of a
// refusal for the user, empty on success.
QString ApplyExitPin(TpcMgr &mgr, const QString &pin, const QString &repeated);

// The manager's command: asks for the new PIN twice (hidden), applies it and tells the user of a refusal.
void EditExitPin(TpcMgr &mgr, QWidget *owner);
