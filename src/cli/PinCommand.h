#pragma once

#include <QStringList>
#include <QTextStream>

// pin FILE: sets the exit PIN of a data file to the first line of in (digits), or clears it when that line is
// empty; the file keeps only the PIN's hash. Answers the process exit code; one line to err on failure.
int PinCommand(const QStringList &args, QTextStream &in, QTextStream &out, QTextStream &err);
