#include "objstore/BlockText.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

QString Units(std::initializer_list<char16_t> units)
{
    QString text;
    for (char16_t u : units)
        text.append(QChar(u));
    return text;
}

struct BlockTextCase {
    const char *label;
    QByteArray bytes;
    QString text;
};

class BlockTextVectors : public ::testing::TestWithParam<BlockTextCase> {};

TEST_P(BlockTextVectors, EncodesAndDecodes)
{
    const BlockTextCase &c = GetParam();
    EXPECT_EQ(EncodeBlockText(c.bytes.constData(), qint32(c.bytes.size())), c.text);
    EXPECT_EQ(DecodeBlockText(c.text), c.bytes);
}

INSTANTIATE_TEST_SUITE_P(
    Known, BlockTextVectors,
    ::testing::Values(
        BlockTextCase{"empty", QByteArray(), Units({0x4040, 0x4040})},
        BlockTextCase{"bytes010203", QByteArray("\x01\x02\x03", 3), Units({0x4043, 0x4040, 0x4841, 0x4070})},
        BlockTextCase{"abc", QByteArray("abc"), Units({0x4043, 0x4040, 0x4961, 0x5876})},
        // The last word of four bytes holds the fourth byte and two zero bytes.
        BlockTextCase{"four", QByteArray("abcd"), Units({0x4044, 0x4040, 0x4961, 0x5876, 0x4164, 0x4040})},
        BlockTextCase{"six", QByteArray("abcdef"), Units({0x4046, 0x4040, 0x4961, 0x5876, 0x5564, 0x5966})}),
    [](const auto &info) { return std::string(info.param.label); });

TEST(BlockText, EveryUnitIsInTheXmlSafeRange)
{
    QByteArray bytes;
    for (int i = 0; i < 256; ++i)
        bytes.append(char(255 - i));
    const QString text = EncodeBlockText(bytes.constData(), qint32(bytes.size()));
    EXPECT_EQ(text.size(), 2 * (1 + (256 + 2) / 3));
    for (QChar c : text) {
        EXPECT_GE(c.unicode(), 0x4040);
        EXPECT_LE(c.unicode(), 0x7F7F);
    }
    EXPECT_EQ(DecodeBlockText(text), bytes);
}

TEST(BlockText, EmptyTextIsAnEmptyBlock)
{
    EXPECT_TRUE(DecodeBlockText(QString()).isEmpty());
    EXPECT_TRUE(DecodeBlockText(Units({0x4043})).isEmpty());
}

TEST(BlockText, TruncatedTextStopsAtItsEnd)
{
    const QByteArray bytes("abcdefgh");
    const QString text = EncodeBlockText(bytes.constData(), qint32(bytes.size()));
    for (qsizetype cut = 0; cut < text.size(); ++cut) {
        // Only complete words after the count word give bytes; the decoder never reads past the text.
        const QByteArray decoded = DecodeBlockText(text.left(cut));
        EXPECT_EQ(decoded, bytes.left(qMax<qsizetype>(0, (cut - 2) / 2 * 3))) << cut;
    }
}

TEST(BlockText, AnnouncedSizeBeyondTheTextIsCut)
{
    // Count word announcing 0x3FFFF bytes, followed by one word.
    const QString text = Units({0x7F7F, 0x4040, 0x4961, 0x5876});
    EXPECT_EQ(DecodeBlockText(text), QByteArray("abc"));
}

TEST(BlockText, HighBitsOfTheGroupBytesAreIgnored)
{
    // Only the low six bits of each byte carry data; the 0x40 bit and the top bit are ignored.
    EXPECT_EQ(DecodeBlockText(Units({0xC0C3, 0x8000, 0xC9E1, 0xD8F6})), QByteArray("abc"));
    EXPECT_EQ(DecodeBlockText(Units({0x8003, 0x0000, 0x0961, 0x1836})), QByteArray("abc"));
}

} // namespace
