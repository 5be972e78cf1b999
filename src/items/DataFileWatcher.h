#pragma once

#include <QFileSystemWatcher>
#include <QObject>
#include <QTimer>

// Tells when the data file may have been changed, by this program or another: a save replaces the file by a
// rename, so its folder is watched as well as the file, and a burst of events comes as one signal.
class TDataFileWatcher : public QObject {
    Q_OBJECT
  public:
    // Watches the file at path and its folder; quietMs is how long events gather before Changed.
    explicit TDataFileWatcher(const QString &path, int quietMs = 100, QObject *parent = nullptr);

  signals:
    // The file or its folder changed; whether the file holds something else is the receiver's question.
    void Changed();

  private:
    void Touched();

    QString m_path;
    QFileSystemWatcher m_watcher;
    QTimer m_quiet;
};
