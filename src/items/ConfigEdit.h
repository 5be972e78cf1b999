#pragma once

#include <QString>

#include <optional>

// Sets a key of the configuration file at path to value (nothing: removes the key), keeping every other line as it
// stands: the first line of the key takes the value and later ones of it go, since the first would hide them no
// more once it is changed. Made under the file's lock (waiting at most lockWaitMs) and saved atomically; a file that
// is not there is made. Empty when done, else why not (the file is then as it was).
QString EditConfigFile(const QString &path, const QString &key, const std::optional<QString> &value, int lockWaitMs);
