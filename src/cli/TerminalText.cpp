/*
 * Rewrites text so that a terminal shows its control and reordering characters as escapes. Both
 * public functions walk the text once and share IsUnsafe and Hex; they differ in the escapes,
 * since plain text gets short forms and a doubled backslash while JSON must stay valid.
 */
#include "TerminalText.h"

namespace {

// Characters that a terminal acts on or that reorder what it shows.
bool IsUnsafe(QChar c)
{
    const char16_t u = c.unicode();
    return u < 0x20 || (u >= 0x7f && u <= 0x9f) || u == 0x2028 || u == 0x2029 || (u >= 0x200e && u <= 0x200f) ||
           (u >= 0x202a && u <= 0x202e) || (u >= 0x2066 && u <= 0x2069);
}

QString Hex(char16_t u, int width)
{
    return QString::number(uint(u), 16).rightJustified(width, QLatin1Char('0'));
}

} // namespace

QString EscapedForTerminal(const QString &text)
{
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        // A backslash is doubled so that a typed \n (shown as \\n) differs from a real newline
        // (shown as \n). The named escapes come before IsUnsafe, which would also match tab,
        // newline and return.
        if (c == QLatin1Char('\\'))
            out += QLatin1String("\\\\");
        else if (c == QLatin1Char('\t'))
            out += QLatin1String("\\t");
        else if (c == QLatin1Char('\n'))
            out += QLatin1String("\\n");
        else if (c == QLatin1Char('\r'))
            out += QLatin1String("\\r");
        else if (IsUnsafe(c) && c.unicode() <= 0xff)
            out += QLatin1String("\\x") + Hex(c.unicode(), 2);
        else if (IsUnsafe(c))
            out += QLatin1String("\\u") + Hex(c.unicode(), 4);
        else
            out += c;
    }
    return out;
}

QString JsonForTerminal(const QJsonDocument &document)
{
    // Such characters stand only inside JSON strings, where \uHHHH is their own escape.
    const QString json = QString::fromUtf8(document.toJson(QJsonDocument::Compact));
    QString out;
    out.reserve(json.size());
    for (const QChar c : json) {
        if (IsUnsafe(c))
            out += QLatin1String("\\u") + Hex(c.unicode(), 4);
        else
            out += c;
    }
    return out;
}
