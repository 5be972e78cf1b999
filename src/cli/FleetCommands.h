#pragma once

#include <QStringList>
#include <QTextStream>

// The fleet's verbs; each takes the arguments after its verb and answers the exit code (2 for a usage error).

// fleet BROKER-URL [--user U] [--root R] [--ca-file F] [--json] [--watch]: the panels' retained online and status
// topics under a header line, one line per panel (or JSON), once or, with --watch, again whenever a line changes.
int FleetCommand(const QStringList &args, QTextStream &out, QTextStream &err);

// send BROKER-URL PANEL COMMAND-JSON [--user U] [--root R] [--ca-file F] [--key F] [--output FILE]: sends a command
// and prints its reply, and saves a screenshot command's picture in FILE; 1 when no reply (or picture) came within
// 10 s or it was not ok.
int SendCommand(const QStringList &args, QTextStream &out, QTextStream &err);
