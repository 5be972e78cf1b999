/*
 * Checks how configuration text becomes flags and named values. A table of small files covers line
 * ends, letter case, number forms and byte order marks; separate tests cover look-up by key and
 * the limit on how much is read.
 */
#include "items/ConfigFlags.h"

#include <gtest/gtest.h>

#include <array>

namespace {

// A flag that the file does not set, or sets to something that is not a number, is expected as 0.
struct FlagCase {
    const char *name;
    QByteArray file;
    std::array<qint32, 4> expected; // LogResize, DevMode, UseCustServer, ForceScaleMode
};

class ConfigFlagsTest : public ::testing::TestWithParam<FlagCase> {};

TEST_P(ConfigFlagsTest, Parses)
{
    const TpcConfigFlags flags = ParseConfigFlags(GetParam().file);
    const std::array<qint32, 4> got{flags.CfgLogResize, flags.CfgDevMode, flags.CfgUseCustServer,
                                    flags.CfgForceScaleMode};
    EXPECT_EQ(got, GetParam().expected);
}

// Gives the text in UTF-16 behind the mark FF FE, which announces the low byte first; utf16()
// yields the machine's own order, so this fits a little-endian machine. Each unit takes two bytes,
// hence the doubled size.
QByteArray Utf16WithBom(const QString &text)
{
    QByteArray bytes("\xFF\xFE", 2);
    bytes.append(reinterpret_cast<const char *>(text.utf16()), text.size() * 2);
    return bytes;
}

INSTANTIATE_TEST_SUITE_P(
    Lines, ConfigFlagsTest,
    ::testing::Values(FlagCase{"Empty", "", {0, 0, 0, 0}},
                      FlagCase{"AllFour", "LogResize=1\nDevMode=2\nUseCustServer=3\nForceScaleMode=4\n", {1, 2, 3, 4}},
                      FlagCase{"KeyInLowerCase", "logresize=1", {1, 0, 0, 0}},
                      FlagCase{"LettersAreZero", "DevMode=on", {0, 0, 0, 0}},
                      FlagCase{"FirstLineCounts", "DevMode=5\r\nDevMode=6", {0, 5, 0, 0}},
                      FlagCase{"BlankBeforeEqualsIsAnotherKey", "DevMode =1\nLogResize= 1", {1, 0, 0, 0}},
                      FlagCase{"TrailingBlankFails", "DevMode=1 ", {0, 0, 0, 0}},
                      FlagCase{"HexValue", "ForceScaleMode=$10", {0, 0, 0, 16}},
                      FlagCase{"OtherLinesIgnored", "# note\nfoo=bar\n\nUseCustServer=1\rDevMode=1", {0, 1, 1, 0}},
                      FlagCase{"Utf8Bom", "\xEF\xBB\xBFLogResize=1\n", {1, 0, 0, 0}},
                      FlagCase{"Utf16Bom", Utf16WithBom(QStringLiteral("DevMode=1\r\nLogResize=1\r\n")), {1, 1, 0, 0}}),
    [](const auto &info) { return std::string(info.param.name); });

} // namespace

namespace {

// Int falls back to the given default both for a missing key and for one that is no number, while
// Has tells a key with an empty value from a missing one.
TEST(ConfigKeys, TextIntAndHasReadNamedKeys)
{
    const TpcConfigFlags flags = ParseConfigFlags("MqttUrl=mqtt://127.0.0.1:1883\nWatchdogSeconds=45\nBad=x\nEmpty=\n");
    EXPECT_EQ(flags.Text(QStringLiteral("mqtturl")), QStringLiteral("mqtt://127.0.0.1:1883"));
    EXPECT_EQ(flags.Int(QStringLiteral("WatchdogSeconds"), 30), 45);
    EXPECT_EQ(flags.Int(QStringLiteral("Bad"), 30), 30);
    EXPECT_EQ(flags.Int(QStringLiteral("Missing"), 30), 30);
    EXPECT_TRUE(flags.Has(QStringLiteral("Empty")));
    EXPECT_FALSE(flags.Has(QStringLiteral("Missing")));
    EXPECT_TRUE(flags.Text(QStringLiteral("Missing")).isEmpty());
}

TEST(ConfigKeys, LinesPastTheReadCapAreIgnored)
{
    QByteArray file("DevMode=1\n");
    // The filler alone is as long as the cap, so LogResize lies beyond it wherever the first line
    // ends, while DevMode is well within.
    file.append(QByteArray(ConfigFileReadCap, '#'));
    file.append("\nLogResize=1\n");
    const TpcConfigFlags flags = ParseConfigFlags(file);
    EXPECT_EQ(flags.CfgDevMode, 1);
    EXPECT_EQ(flags.CfgLogResize, 0);
}

} // namespace
