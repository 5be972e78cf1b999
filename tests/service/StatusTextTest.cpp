#include "service/HttpCache.h"
#include "service/WinHttpClient.h"

#include <gtest/gtest.h>

#include <climits>

namespace {

struct StatusCase {
    int Code;
    QString Text;
};

void PrintTo(const StatusCase &c, std::ostream *os)
{
    *os << c.Code;
}

class StatusTextTable : public testing::TestWithParam<StatusCase> {};

TEST_P(StatusTextTable, GivesTheText)
{
    EXPECT_EQ(KxWinHTTP::StatusText(GetParam().Code), GetParam().Text);
    EXPECT_EQ(TQuvHttpCache::StatusText(GetParam().Code), GetParam().Text);
}

INSTANTIATE_TEST_SUITE_P(Table, StatusTextTable,
                         testing::Values(StatusCase{200, "HTTP_200_OK"}, StatusCase{403, "HTTP_403_Forbidden"},
                                         StatusCase{404, "HTTP_404_NotFound"},
                                         StatusCase{500, "HTTP_500_InternalServerError"},
                                         StatusCase{503, "HTTP_503_ServiceUnavailable"}, StatusCase{302, "HTTP_302"},
                                         StatusCase{1, "HTTP_1"}, StatusCase{-12029, "#12029:WINHTTP_CANNOT_CONNECT "},
                                         StatusCase{-12002, "#12002:WINHTTP_TIMEOUT "},
                                         StatusCase{-12183, "#12183:WINHTTP_CHUNKED_ENCODING_HEADER_SIZE_OVERFLOW "},
                                         StatusCase{-12999, "#SOCKET#12999"}, StatusCase{-12003, "#SOCKET#12003"},
                                         StatusCase{0, "#0:Success"}, StatusCase{-2, "#2:No such file or directory"},
                                         StatusCase{-111, "#111:Connection refused"},
                                         StatusCase{INT_MIN, "#SOCKET#2147483648"}));

TEST(ErrorName, FindsFirstAndLastRowsAndNothingBetween)
{
    EXPECT_EQ(KxWinHTTP::ErrorName(12002), "WINHTTP_TIMEOUT ");
    EXPECT_EQ(KxWinHTTP::ErrorName(12183), "WINHTTP_CHUNKED_ENCODING_HEADER_SIZE_OVERFLOW ");
    EXPECT_EQ(KxWinHTTP::ErrorName(12045), "WINHTTP_SECURE_INVALID_CA ");
    EXPECT_EQ(KxWinHTTP::ErrorName(12003), "");
    EXPECT_EQ(KxWinHTTP::ErrorName(12001), "");
    EXPECT_EQ(KxWinHTTP::ErrorName(12184), "");
    EXPECT_EQ(KxWinHTTP::ErrorName(0), "");
    EXPECT_EQ(KxWinHTTP::ErrorName(INT_MIN), "");
    EXPECT_EQ(KxWinHTTP::ErrorName(INT_MAX), "");
}

TEST(ErrorName, EveryNameEndsInOneBlank)
{
    int rows = 0;
    for (int code = 12000; code < 12200; ++code) {
        const QString name = KxWinHTTP::ErrorName(code);
        if (name.isEmpty())
            continue;
        ++rows;
        EXPECT_TRUE(name.startsWith("WINHTTP_")) << code;
        EXPECT_TRUE(name.endsWith(' ') && !name.endsWith("  ")) << code;
    }
    EXPECT_EQ(rows, 39);
}

} // namespace
