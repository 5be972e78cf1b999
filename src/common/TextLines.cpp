/*
 * Turns file bytes into text, and text into lines and back. Splitting takes CR, LF and CRLF as
 * line ends and joining writes CRLF after every line, so mixed line ends come out uniform.
 */
#include "TextLines.h"

#include <QStringDecoder>

QStringList SplitTextLines(const QString &text)
{
    QStringList lines;
    qsizetype start = 0;
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = text[i];
        if (c != QLatin1Char('\r') && c != QLatin1Char('\n'))
            continue;
        lines.append(text.mid(start, i - start));
        // CRLF is one line end: "a\r\n\nb" gives "a", "" and "b".
        if (c == QLatin1Char('\r') && i + 1 < n && text[i + 1] == QLatin1Char('\n'))
            ++i;
        start = i + 1;
    }
    // Text that ends in a line end gets no extra empty line.
    if (start < n)
        lines.append(text.mid(start));
    return lines;
}

QString JoinTextLines(const QStringList &lines)
{
    QString text;
    for (const QString &line : lines)
        text += line + QStringLiteral("\r\n");
    return text;
}

QString DecodeTextFile(const QByteArray &bytes)
{
    if (const auto bom = QStringConverter::encodingForData(bytes)) {
        if (*bom == QStringConverter::Utf8 || *bom == QStringConverter::Utf16LE || *bom == QStringConverter::Utf16BE) {
            QStringDecoder decoder(*bom); // skips the byte-order mark
            return decoder(bytes);
        }
    }
    return QString::fromLocal8Bit(bytes);
}
