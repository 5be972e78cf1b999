#pragma once

#include <QStringList>
#include <QTextStream>

// QuvDeskTool fleet BROKER-URL [--user U] [--root R] [--ca-file F] [--json] [--watch]: the panels' retained
// online and status topics as one line per panel (or JSON), once or as they change.
int FleetCommand(const QStringList &args, QTextStream &out, QTextStream &err);

// QuvDeskTool send BROKER-URL PANEL COMMAND-JSON [--user U] [--root R] [--ca-file F]: sends a command and prints
// its reply; 1 when none came within 10 s or it was not ok.
int SendCommand(const QStringList &args, QTextStream &out, QTextStream &err);
