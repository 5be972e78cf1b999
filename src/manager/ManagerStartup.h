#pragma once

#include "service/WinHttpSession.h"

#include <QString>

// Runs QuvDeskMgr in an existing application object: the item manager, the main window, the browser window
// (hidden until an item runs) and the event loop, until the main window closes. programDir holds "QuvDesk.dat"
// and "QuvDesk_cfg.txt"; httpOptions serve tests.
int RunManager(const QString &programDir, const TwhOptions &httpOptions = {});
