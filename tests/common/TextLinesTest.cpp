/*
 * Checks how text is split into lines at CR LF, LF or CR and how lines are joined with CR LF, and
 * that splitting undoes joining.
 */
#include "common/TextLines.h"

#include <gtest/gtest.h>

namespace {

struct SplitCase {
    const char *Name;
    QString Text;
    QStringList Lines;
};

// GoogleTest calls this to show the parameter, so reports give the case's name instead of its
// contents.
void PrintTo(const SplitCase &c, std::ostream *os)
{
    *os << c.Name;
}

class SplitTextLinesTable : public testing::TestWithParam<SplitCase> {};

TEST_P(SplitTextLinesTable, Splits)
{
    EXPECT_EQ(SplitTextLines(GetParam().Text), GetParam().Lines);
}

// A break ends a line rather than separating two, so "OK\r\n" is one line and "\r\n" is one empty
// line, while empty text has none. CR LF counts as one break, but LF CR as two, which puts an
// empty line between "a" and "b".
INSTANTIATE_TEST_SUITE_P(Table, SplitTextLinesTable,
                         testing::Values(SplitCase{"Empty", "", {}}, SplitCase{"OnlyCrLf", "\r\n", {""}},
                                         SplitCase{"OneLine", "OK", {"OK"}},
                                         SplitCase{"TrailingBreak", "OK\r\n", {"OK"}},
                                         SplitCase{"LfOnly", "OK\nSID=x", {"OK", "SID=x"}},
                                         SplitCase{"CrOnly", "OK\rSID=x\r", {"OK", "SID=x"}},
                                         SplitCase{"Mixed", "a\r\nb\nc\rd", {"a", "b", "c", "d"}},
                                         SplitCase{"EmptyLinesKept", "a\r\n\r\nb\n\n", {"a", "", "b", ""}},
                                         SplitCase{"LfCrIsTwoBreaks", "a\n\rb", {"a", "", "b"}}),
                         [](const testing::TestParamInfo<SplitCase> &info) { return std::string(info.param.Name); });

TEST(JoinTextLines, EveryLineEndsInCrLf)
{
    EXPECT_EQ(JoinTextLines({"a", "b"}), "a\r\nb\r\n");
    EXPECT_EQ(JoinTextLines({""}), "\r\n");
    EXPECT_EQ(JoinTextLines({}), "");
}

TEST(JoinTextLines, RoundTripsThroughSplitTextLines)
{
    // An empty line in the middle and a letter outside ASCII must both survive the round trip.
    const QStringList lines{"QUV=1234", "", "PASS=p\u00e4ss", "EXINFO=1"};
    EXPECT_EQ(SplitTextLines(JoinTextLines(lines)), lines);
}

} // namespace
