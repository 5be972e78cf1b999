#pragma once

#include <QStringList>
#include <QTextStream>

// The tool's commands on a data file; each takes the arguments after its verb and answers the process exit code:
// 0, 1 with one line on err naming the reason, 2 for a usage error.

// dump FILE: prints any archive, XML or binary, as an indented tree.
int DumpCommand(const QStringList &args, QTextStream &in, QTextStream &out, QTextStream &err);
// list FILE [--json]: one line per item of a data file (position, type text, display name, registered name), or
// every field of every item but the password as JSON.
int ListCommand(const QStringList &args, QTextStream &in, QTextStream &out, QTextStream &err);
// login FILE POSITION: logs the item at position in (settling its type first when unknown) and prints its type and
// page address with the session identifier masked, or the login's error code and text.
int LoginCommand(const QStringList &args, QTextStream &in, QTextStream &out, QTextStream &err);
// convert --to xml|bin IN OUT: loads a data file and saves it in that format.
int ConvertCommand(const QStringList &args, QTextStream &in, QTextStream &out, QTextStream &err);
