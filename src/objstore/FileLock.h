#pragma once

#include <QString>

// An advisory lock (flock) on "<file>.lock" beside a file, held for the object's life: every program that changes
// the file takes it around its read-modify-write, so that no change is lost between them. Readers need none (a
// save replaces the file in one rename). The lock file is made once, with the data file's sharing (the group's
// too in a set-group-ID folder), and never removed; an account that may only read it locks it all the same.
class TFileLock {
  public:
    // Takes the lock of the file at path, waiting at most waitMs for another holder to let go. Throws
    // ObjStoreError saying why when the lock cannot be had.
    TFileLock(const QString &path, int waitMs);
    ~TFileLock();
    TFileLock(const TFileLock &) = delete;
    TFileLock &operator=(const TFileLock &) = delete;

    // The lock file of the file at path.
    static QString LockPath(const QString &path);

  private:
    int m_fd = -1;
};
