/*
 * Reads the text in one pass from left to right: blanks, sign, base prefix, then digits up to the
 * end. An empty result is the only sign of failure.
 */
#include "TextToInt.h"

std::optional<qint32> TextToInt(const QString &text)
{
    qsizetype i = 0;
    const qsizetype n = text.size();
    while (i < n && text[i] == QLatin1Char(' '))
        ++i;
    bool negative = false;
    if (i < n && (text[i] == QLatin1Char('-') || text[i] == QLatin1Char('+'))) {
        negative = text[i] == QLatin1Char('-');
        ++i;
    }
    int base = 10;
    if (i < n && text[i] == QLatin1Char('$')) {
        base = 16;
        ++i;
    } else if (i + 1 < n && text[i] == QLatin1Char('0') &&
               (text[i + 1] == QLatin1Char('x') || text[i + 1] == QLatin1Char('X'))) {
        base = 16;
        i += 2;
    }
    // Nothing is left after the sign or prefix, so "", "-" and "$" fail instead of giving 0.
    if (i >= n)
        return std::nullopt;
    // Hexadecimal may spell the full 32-bit pattern ($FFFFFFFF is -1); decimal must fit the signed range.
    const quint64 limit = base == 16 ? 0xFFFFFFFFull : (negative ? 0x80000000ull : 0x7FFFFFFFull);
    quint64 value = 0;
    for (; i < n; ++i) {
        const char16_t c = text[i].unicode();
        int d;
        if (c >= u'0' && c <= u'9')
            d = c - u'0';
        else if (base == 16 && c >= u'a' && c <= u'f')
            d = c - u'a' + 10;
        else if (base == 16 && c >= u'A' && c <= u'F')
            d = c - u'A' + 10;
        else
            return std::nullopt;
        value = value * quint64(base) + quint64(d);
        // Checked after each digit, so value stays within 32 bits before the next multiplication
        // and cannot overflow, however long the text.
        if (value > limit)
            return std::nullopt;
    }
    // Hexadecimal becomes signed before the minus applies: "-$FFFFFFFF" gives 1. Negating in 64
    // bits lets "-2147483648" through.
    const qint64 signedValue = base == 16 ? qint64(qint32(quint32(value))) : qint64(value);
    return qint32(negative ? -signedValue : signedValue);
}

qint32 TextToIntDef(const QString &text, qint32 fallback)
{
    return TextToInt(text).value_or(fallback);
}
