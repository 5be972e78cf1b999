#include "BlockText.h"

namespace {
// Appends the 24-bit number v as four 6-bit groups, 0x40 each, packed into two code units.
void AppendWord(QString &text, quint32 v)
{
    const auto group = [v](int i) { return char16_t(0x40 + ((v >> (6 * i)) & 0x3F)); };
    text.append(QChar(char16_t(group(0) | (group(1) << 8))));
    text.append(QChar(char16_t(group(2) | (group(3) << 8))));
}

// The 24-bit number held in the two code units at text[pos]; only the low six bits of each byte count.
quint32 ReadWord(const QString &text, qsizetype pos)
{
    const quint32 first = text[pos].unicode();
    const quint32 second = text[pos + 1].unicode();
    return (first & 0x3F) | ((first >> 8 & 0x3F) << 6) | ((second & 0x3F) << 12) | ((second >> 8 & 0x3F) << 18);
}
} // namespace

QString EncodeBlockText(const char *data, qint32 size)
{
    const auto *bytes = reinterpret_cast<const unsigned char *>(data);
    const qint32 count = size > 0 ? size : 0;
    QString text;
    text.reserve(2 * (1 + (qsizetype(count) + 2) / 3));
    AppendWord(text, quint32(count) & 0xFFFFFF);
    for (qint32 i = 0; i < count; i += 3) {
        quint32 v = bytes[i];
        if (i + 1 < count)
            v |= quint32(bytes[i + 1]) << 8;
        if (i + 2 < count)
            v |= quint32(bytes[i + 2]) << 16;
        AppendWord(text, v);
    }
    return text;
}

QByteArray DecodeBlockText(const QString &text)
{
    if (text.size() < 2)
        return {};
    const quint32 announced = ReadWord(text, 0);
    const qsizetype available = (text.size() - 2) / 2 * 3;
    const qsizetype count = qMin(qsizetype(announced), available);
    QByteArray bytes;
    bytes.reserve(count);
    qsizetype pos = 2;
    while (bytes.size() < count) {
        const quint32 v = ReadWord(text, pos);
        pos += 2;
        for (int b = 0; b < 3 && bytes.size() < count; ++b)
            bytes.append(char((v >> (8 * b)) & 0xFF));
    }
    return bytes;
}
