#pragma once

#include "items/Item.h"

#include <QByteArray>
#include <QString>

#include <memory>

// What a runner's program folder holds for the tests and benchmarks: the stand-in's project "演示项目" on a server.
struct TRunnerFolder {
    QString Server;
    // The project's password in the stand-in's accounts file: the tests' own (tests/fakecloud/data) by default.
    QString Password = QStringLiteral("密码1");
    bool KeepLoggedIn = true;
    bool FullScreen = false;
    QByteArray Config; // "QuvDesk_cfg.txt"
    QString Program;   // copied into the folder as "QuvDeskRun" when given
};

// The item that folder's data file holds.
std::unique_ptr<TpcItem> RunnerFolderItem(const TRunnerFolder &what);

// Writes the folder: the data file with that one item, the configuration and the program. False when a file could not
// be written.
bool WriteRunnerFolder(const QString &folder, const TRunnerFolder &what);
// The runner tests' folder: the project kept logged in on server, with that configuration.
bool WriteRunnerFolder(const QString &folder, const QString &server, const QByteArray &config);

// The demo's panel full screen, as the benchmarks show it: the project of the demo's accounts file
// (tools/fakecloud/accounts.example.json), whose page is the stand-in's demo panel, not kept logged in.
TRunnerFolder DemoPanelFolder(const QString &server);
