#pragma once

#include <QStringList>
#include <QTextStream>

// The fleet's verbs; each takes the arguments after its verb and answers the exit code (2 for a usage error).

// fleet BROKER-URL [--user U] [--root R] [--ca-file F] [--json] [--watch]: the panels' retained online and status
// topics under a header line, one line per panel (or JSON), once or, with --watch, again whenever a line changes.
int FleetCommand(const QStringList &args, QTextStream &out, QTextStream &err);

// send BROKER-URL (PANEL | --group NAME | --all) COMMAND-JSON [--user U] [--root R] [--ca-file F] [--key F]
// [--output FILE] [--wait MS]: sends a command and prints its reply (one line per panel for a group or all), and
// saves a screenshot command's picture in FILE; 1 when a reply (or picture) did not come within 10 s or was not ok.
int SendCommand(const QStringList &args, QTextStream &out, QTextStream &err);

// remote BROKER-URL PANEL VERB [ARGS] [OPTIONS] [--key F] [--wait MS] [...]: a configuration command (item-add,
// item-set, item-remove, item-default, config-set, config-get, pin-set) to one panel, signed with the key, and its
// reply printed. A password (item-add, item-set --password) is read from standard input and sealed to the key the
// panel reports in its status; a PIN (pin-set) is read there and only its Argon2id hash is sent.
int RemoteCommand(const QStringList &args, QTextStream &out, QTextStream &err);
