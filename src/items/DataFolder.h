#pragma once

#include <QString>

// Where an installed system keeps the shared "QuvDesk.dat" and "QuvDesk_cfg.txt".
inline const QString InstalledDataFolder = QStringLiteral(QUV_INSTALLED_DATA_DIR);

// The folder whose "QuvDesk.dat" and "QuvDesk_cfg.txt" the programs in programDir use: programDir itself when it
// holds a data file or lies in a build folder (a "CMakeCache.txt" in it or up to three folders above), else
// installedFolder.
QString DataFolder(const QString &programDir, const QString &installedFolder = InstalledDataFolder);
