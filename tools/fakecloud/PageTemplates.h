#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>

// The page file (a resource under :/pages) with every {{include:FILE}} replaced by that file, rendered too,
// and every {{KEY}} replaced by values[KEY] as given (the caller escapes); an unknown key becomes empty.
QString RenderPageFile(const QString &file, const QHash<QString, QString> &values);
