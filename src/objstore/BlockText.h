#pragma once

#include <QByteArray>
#include <QString>

// Block text: bytes as UTF-16 code units 0x4040..0x7F7F (all valid XML characters), three bytes to two units,
// preceded by one word holding the byte count.

// Encodes size bytes at data; a size of 16 MiB or more keeps only the low 24 bits in the count word.
QString EncodeBlockText(const char *data, qint32 size);
// Decodes block text; an empty text is an empty block. Stops at the end of the text when the count announces
// more, returning the bytes of the complete words before it.
QByteArray DecodeBlockText(const QString &text);
