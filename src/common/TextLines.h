#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

// A text split into lines at CR LF, CR alone and LF alone; a final line break adds no empty line.
QStringList SplitTextLines(const QString &text);

// The lines joined with CR LF after every line, the last one too.
QString JoinTextLines(const QStringList &lines);

// A text file's bytes as text: a byte-order mark selects UTF-8 or UTF-16, otherwise the locale's encoding.
QString DecodeTextFile(const QByteArray &bytes);
