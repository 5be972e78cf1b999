/*
 * Looks up each half of a byte in a digit table, so 0xA5 gives "A5".
 */
#include "BytesToHex.h"

QString BytesToHex(const unsigned char *bytes, int count)
{
    static const char digits[] = "0123456789ABCDEF";
    QString text;
    text.reserve(2 * count);
    for (int i = 0; i < count; ++i) {
        text += QLatin1Char(digits[bytes[i] >> 4]);
        text += QLatin1Char(digits[bytes[i] & 0x0F]);
    }
    return text;
}
