#pragma once

#include <QString>

class QIODevice;

// Streams of this process that binary archives can load from and store into, named by a designator: ":" and a
// hexadecimal number. Open of a designator reads the stream from its current position to its end; Close writes
// the whole file image at the current position.

// Registers device (which stays the caller's) and answers its designator.
QString RegisterObjArStream(QIODevice *device);
// Forgets the stream of that designator; unknown designators are ignored.
void UnregisterObjArStream(const QString &designator);
// The registered stream of the designator; throws ObjStoreError when the hexadecimal part does not convert or
// names no registered stream.
QIODevice *FindObjArStream(const QString &designator);
// True when path is a stream designator (begins with ":").
bool IsObjArStreamDesignator(const QString &path);
