#pragma once

#include <QStringList>
#include <QTextStream>

// The verbs an administrator scripts with: add, set, remove, default and list --json. They keep the data file's
// rules of the manager: atomic save, scrambled passwords, the item editor's checks and its login that settles the
// type. Passwords come from standard input only. Each takes the arguments after its verb and answers the exit code:
// 0, 1 with one line on err naming the reason (the file is then untouched), 2 for a usage error.

// add FILE NAME REGNAME [OPTIONS]: appends an item, its password the first line of in; prints its position.
int AddCommand(const QStringList &args, QTextStream &in, QTextStream &out, QTextStream &err);
// set FILE POSITION [OPTIONS] [--name NAME] [--password]: changes an item; with --password the new one is read from in.
int SetCommand(const QStringList &args, QTextStream &in, QTextStream &out, QTextStream &err);
// remove FILE POSITION
int RemoveCommand(const QStringList &args, QTextStream &in, QTextStream &out, QTextStream &err);
// default FILE POSITION: moves the item to position 0.
int DefaultCommand(const QStringList &args, QTextStream &in, QTextStream &out, QTextStream &err);

// Every field of every item of file but the password, as JSON.
int ListJsonCommand(const QString &file, QTextStream &out, QTextStream &err);
