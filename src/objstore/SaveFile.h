#pragma once

#include <QByteArray>
#include <QString>

// Replaces the file at path with data atomically: a failure at any point leaves the old file untouched.
// A new file is readable and writable by its owner only (archives hold scrambled passwords); a replaced file
// keeps its mode without the bits for others, and its owner and group where the account may set them.
// Every failure of write, flush, sync and rename is seen.
// Throws ObjStoreError with the file layer's reason on failure.
void SaveFileReplacing(const QString &path, const QByteArray &data);
