#pragma once

#include <QString>

// Two uppercase hexadecimal digits per byte, high nibble first.
QString BytesToHex(const unsigned char *bytes, int count);
