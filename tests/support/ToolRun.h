#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

// How a command-line program ended and what it printed.
struct ToolRun {
    int exitCode = -1; // -1 when it crashed or hung
    QString out;
    QString err;
};

// Runs program with input on its standard input and waits for it to end (30 s at most); environment holds
// "NAME=value" entries added to this process's environment.
ToolRun RunTool(const QString &program, const QStringList &args, const QByteArray &input = {},
                const QStringList &environment = {});
