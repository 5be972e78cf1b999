#pragma once

#include <QTextStream>

// Sets the exit PIN of a data file to the first line of in (digits), or clears it when that line is empty; the
// file keeps only the PIN's hash. Answers the process exit code; one line to err on failure.
int PinCommand(const QString &file, QTextStream &in, QTextStream &out, QTextStream &err);
