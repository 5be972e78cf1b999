#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>

// Name of the text configuration beside the program file.
inline const QString ConfigFileName = QStringLiteral("QuvDesk_cfg.txt");

// The configuration is a handful of lines; a file beyond this is read up to here and the rest ignored.
constexpr qint64 ConfigFileReadCap = 64 * 1024;

// Diagnostic and scaling switches from the text configuration; a flag is on when it is not 0.
// Keys of the kiosk layer are read through Text and Int, so each subsystem names its own keys.
struct TpcConfigFlags {
    qint32 CfgLogResize = 0;      // every automatic fit appends a line to the resize log
    qint32 CfgDevMode = 0;        // the page's context menu offers the developer commands
    qint32 CfgUseCustServer = 0;  // the item editor shows the custom server fields
    qint32 CfgForceScaleMode = 0; // the automatic fit always uses the smaller ratio
    QStringList Lines{};          // the file's lines, for the keys read by name

    // The value of the first line whose key matches (ignoring case, nothing trimmed), or an empty text.
    QString Text(const QString &key) const;
    // True when a line names the key.
    bool Has(const QString &key) const;
    // The key's integer value; fallback when the key is absent or its value is no integer.
    qint32 Int(const QString &key, qint32 fallback) const;
};

// Sets the flags from the bytes of a configuration file: lines of key=value, the first line whose key
// matches (ignoring case, nothing trimmed) counts, and a missing key or a value that is no integer gives 0.
TpcConfigFlags ParseConfigFlags(const QByteArray &fileBytes);

// The flags of the configuration file at path (up to ConfigFileReadCap); nullopt when there is no such readable file.
std::optional<TpcConfigFlags> ReadConfigFile(const QString &path);
