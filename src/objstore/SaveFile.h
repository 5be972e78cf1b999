#pragma once

#include <QByteArray>
#include <QString>

#include <sys/types.h>

// Replaces the file at path with data atomically: a failure at any point before the rename leaves the old file
// untouched. The copy is written unnamed where the file system allows (O_TMPFILE), gets a name of the form
// "<file>.XXXXXX" only once it is complete and synced, and is renamed over the file; then the folder is synced,
// so that a power cut cannot bring the old file back (a failure of that last sync is reported, though the file
// already holds the data). A symbolic link is kept: the file it points to is replaced.
// A new file is readable and writable by its owner only (archives hold scrambled passwords), and by the group
// too in a set-group-ID folder (the group that shares the folder); a replaced file keeps its mode without the
// bits for others, and its owner and group where the account may set them.
// Throws ObjStoreError with the file layer's reason on failure.
void SaveFileReplacing(const QString &path, const QByteArray &data);

// Removes the "<file>.XXXXXX" copies that saves of the file at path left when they were killed before their
// rename. Only for a caller that holds the file's lock (TFileLock), so that no save is under way.
void RemoveStaleTemporaries(const QString &path);

// The mode of a new file in folder: owner read and write, and the group's too in a set-group-ID folder.
mode_t NewFileMode(const QString &folder);
