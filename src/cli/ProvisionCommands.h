#pragma once

#include <QStringList>
#include <QTextStream>

// The verbs an administrator scripts with: add, set, remove, default and list --json. They keep the data file's
// rules of the manager: atomic save, scrambled passwords, the item editor's checks and its login that settles the
// type. Passwords come from standard input only. Answers the exit code: 0, 1 with one line on err naming the
// reason (the file is then untouched), 2 for a usage error.

// Usage lines of the provisioning verbs.
extern const char ProvisionUsage[];

// True when args (without the program name) name a provisioning verb.
bool IsProvisionCommand(const QStringList &args);

// Runs the provisioning verb of args; in is standard input, where passwords are read.
int ProvisionCommand(const QStringList &args, QTextStream &in, QTextStream &out, QTextStream &err);
