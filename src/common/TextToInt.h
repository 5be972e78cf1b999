#pragma once

#include <QString>

#include <optional>

// Text to a 32-bit integer by the desktop convention: leading blanks, an optional sign, then decimal digits or
// hexadecimal digits after "$" or "0x". Anything else (trailing blanks included) or a value outside 32 bits fails.
std::optional<qint32> TextToInt(const QString &text);

// TextToInt, or fallback when the text does not convert.
qint32 TextToIntDef(const QString &text, qint32 fallback);
