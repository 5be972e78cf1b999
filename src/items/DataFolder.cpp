#include "DataFolder.h"

#include "ItemManager.h"

#include <QDir>
#include <QFileInfo>

namespace {

// Levels above the program's folder searched for a build folder's cache (build/src/runner/QuvDeskRun, and
// copies one folder deeper, as the demo makes).
constexpr int BuildFolderDepth = 3;

bool InBuildFolder(const QString &programDir)
{
    QDir dir(programDir);
    for (int level = 0; level <= BuildFolderDepth; ++level) {
        if (QFileInfo(dir.filePath(QStringLiteral("CMakeCache.txt"))).isFile())
            return true;
        if (!dir.cdUp())
            return false;
    }
    return false;
}

} // namespace

QString DataFolder(const QString &programDir, const QString &installedFolder)
{
    if (QFileInfo(QDir(programDir).filePath(DataFileName)).isFile() || InBuildFolder(programDir))
        return programDir;
    return installedFolder;
}
