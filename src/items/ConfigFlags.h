#pragma once

#include <QByteArray>
#include <QString>

// Name of the text configuration beside the program file.
inline const QString ConfigFileName = QStringLiteral("QuvDesk_cfg.txt");

// Diagnostic and scaling switches from the text configuration; a flag is on when it is not 0.
struct TpcConfigFlags {
    qint32 CfgLogResize = 0;      // every automatic fit appends a line to the resize log
    qint32 CfgDevMode = 0;        // the page's context menu offers the developer commands
    qint32 CfgUseCustServer = 0;  // the item editor shows the custom server fields
    qint32 CfgForceScaleMode = 0; // the automatic fit always uses the smaller ratio
};

// Sets the four flags from the bytes of a configuration file: lines of key=value, the first line whose key
// matches (ignoring case, nothing trimmed) counts, and a missing key or a value that is no integer gives 0.
TpcConfigFlags ParseConfigFlags(const QByteArray &fileBytes);
