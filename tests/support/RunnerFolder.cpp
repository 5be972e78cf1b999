/*
 * Writes the program folder that a TRunnerFolder describes: the data file with its single item,
 * then the configuration, then the program if one is named. The shorter overload and
 * DemoPanelFolder only fill in such a description.
 */
#include "RunnerFolder.h"

#include "items/ConfigFlags.h"
#include "items/ItemManager.h"

#include <QDir>
#include <QFile>

std::unique_ptr<TpcItem> RunnerFolderItem(const TRunnerFolder &what)
{
    auto item = std::make_unique<TpcItem>();
    item->Name = QStringLiteral("看板 演示项目");
    item->RegName = QStringLiteral("演示项目");
    item->RegPass = what.Password;
    item->Type = ItemTypeLumiface;
    item->AutoKeepLog = what.KeepLoggedIn;
    item->AutoFullScreen = what.FullScreen;
    item->CustGUIServer = what.Server;
    return item;
}

bool WriteRunnerFolder(const QString &folder, const TRunnerFolder &what)
{
    TpcMgr writer(folder);
    writer.Add(RunnerFolderItem(what));
    QFile config(QDir(folder).filePath(ConfigFileName));
    // The chain stops at the first failure, and a short write counts as one. QFile::copy does not
    // overwrite, so a folder that already holds QuvDeskRun makes the call fail when a program is
    // given.
    return writer.Save(writer.DefaultDataPath(), ObjArAuto) && config.open(QIODevice::WriteOnly) &&
           config.write(what.Config) == what.Config.size() &&
           (what.Program.isEmpty() || QFile::copy(what.Program, QDir(folder).filePath(QStringLiteral("QuvDeskRun"))));
}

bool WriteRunnerFolder(const QString &folder, const QString &server, const QByteArray &config)
{
    // The fields not set here keep their defaults: logged in, not full screen, no program to copy.
    TRunnerFolder what;
    what.Server = server;
    what.Config = config;
    return WriteRunnerFolder(folder, what);
}

TRunnerFolder DemoPanelFolder(const QString &server)
{
    TRunnerFolder demo;
    demo.Server = server;
    demo.Password = QStringLiteral("lumi-pass");
    demo.KeepLoggedIn = false;
    demo.FullScreen = true;
    return demo;
}
