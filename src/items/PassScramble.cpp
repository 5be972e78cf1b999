#include "PassScramble.h"

#include "common/BytesToHex.h"

#include <array>

namespace {

constexpr int BlockUnits = MaxPassLength;

// Part of the data file format: files written with this table read back only with it.
constexpr std::array<quint16, BlockUnits> ScrambleTable = {
    0x5A3C, 0x1F7E, 0x9B21, 0x3D84, 0xC6E5, 0x0F93, 0x7A4B, 0xE2D8,
    0x4C17, 0xB8F0, 0x2569, 0xD3A6, 0x6E0D, 0x91C2, 0x08BF, 0xF45A,
};

int HexDigit(QChar c)
{
    const char16_t u = c.unicode();
    if (u >= u'0' && u <= u'9')
        return u - u'0';
    if (u >= u'A' && u <= u'F')
        return u - u'A' + 10;
    if (u >= u'a' && u <= u'f')
        return u - u'a' + 10;
    return -1;
}

} // namespace

QString ScramblePass(const QString &password)
{
    std::array<unsigned char, 2 * BlockUnits> bytes{};
    for (int i = 0; i < BlockUnits; ++i) {
        // Units past the block would have nowhere to go; the editor refuses such passwords before this.
        const quint16 unit = quint16(ScrambleTable[i] + (i < password.size() ? password[i].unicode() : 0));
        bytes[2 * i] = unit & 0xFF;
        bytes[2 * i + 1] = unit >> 8;
    }
    return BytesToHex(bytes.data(), int(bytes.size()));
}

QString UnscramblePass(const QString &text)
{
    // Bytes that the text does not give stand for the bare table, so they decode to the end of the password.
    std::array<unsigned char, 2 * BlockUnits> bytes{};
    for (int i = 0; i < BlockUnits; ++i) {
        bytes[2 * i] = ScrambleTable[i] & 0xFF;
        bytes[2 * i + 1] = ScrambleTable[i] >> 8;
    }
    for (int b = 0; b < int(bytes.size()) && 2 * b + 1 < text.size(); ++b) {
        const int high = HexDigit(text[2 * b]);
        const int low = HexDigit(text[2 * b + 1]);
        if (high < 0 || low < 0)
            break;
        bytes[b] = (unsigned char)(high << 4 | low);
    }
    QString password;
    for (int i = 0; i < BlockUnits; ++i) {
        const quint16 unit = quint16((bytes[2 * i] | bytes[2 * i + 1] << 8) - ScrambleTable[i]);
        if (unit == 0)
            break;
        password += QChar(unit);
    }
    return password;
}
