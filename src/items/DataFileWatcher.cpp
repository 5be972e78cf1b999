#include "DataFileWatcher.h"

#include <QFileInfo>

TDataFileWatcher::TDataFileWatcher(const QString &path, int quietMs, QObject *parent) : QObject(parent), m_path(path)
{
    m_quiet.setSingleShot(true);
    m_quiet.setInterval(quietMs);
    connect(&m_quiet, &QTimer::timeout, this, &TDataFileWatcher::Changed);
    connect(&m_watcher, &QFileSystemWatcher::fileChanged, this, &TDataFileWatcher::Touched);
    connect(&m_watcher, &QFileSystemWatcher::directoryChanged, this, &TDataFileWatcher::Touched);
    m_watcher.addPath(QFileInfo(path).absolutePath());
    Touched();
    m_quiet.stop(); // nothing changed yet
}

void TDataFileWatcher::Touched()
{
    // A renamed file is another file: the watch follows the name, not the file it had.
    if (!m_watcher.files().isEmpty())
        m_watcher.removePaths(m_watcher.files());
    if (QFileInfo::exists(m_path))
        m_watcher.addPath(m_path);
    m_quiet.start();
}
