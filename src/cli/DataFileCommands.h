#pragma once

#include <QStringList>
#include <QTextStream>

// The tool's commands; each answers the process exit code and writes one line to err on failure.

// Prints any archive, XML or binary, as an indented tree.
int DumpCommand(const QString &file, QTextStream &out, QTextStream &err);
// Prints one line per item of a data file: position, type text, display name, registered name.
int ListCommand(const QString &file, QTextStream &out, QTextStream &err);
// Logs the item at position in (settling its type first when unknown) and prints its type and page address
// with the session identifier masked, or the login's error code and text.
int LoginCommand(const QString &file, const QString &position, QTextStream &out, QTextStream &err);
// Loads a data file and saves it in the format named by format ("xml" or "bin").
int ConvertCommand(const QString &format, const QString &in, const QString &out, QTextStream &err);
