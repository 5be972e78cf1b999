#pragma once

#include <QString>
#include <QStringList>

// A list's text: every line followed by CR LF, the last one too.
QString LinesToText(const QStringList &lines);

// Lines of a text split at CR LF, CR alone and LF alone; a final line break adds no empty line.
QStringList TextToLines(const QString &text);
