#include "service/ParsedUrl.h"

#include "common/DebugPrint.h"

#include <QStringList>

#include <gtest/gtest.h>

namespace {

struct SplitCase {
    const char *Name;
    QString Url;
    int Scheme;
    QString Host;
    int Port;
    QString Path;
    QString Extra;
};

void PrintTo(const SplitCase &c, std::ostream *os)
{
    *os << c.Name;
}

class ParsedUrlSplits : public testing::TestWithParam<SplitCase> {};

TEST_P(ParsedUrlSplits, FillsEveryPart)
{
    const SplitCase &c = GetParam();
    const TwhParsedURL url(c.Url);
    ASSERT_TRUE(url.IsValid());
    EXPECT_EQ(url.Scheme, c.Scheme);
    EXPECT_EQ(url.HostName, c.Host);
    EXPECT_EQ(url.Port, c.Port);
    EXPECT_EQ(url.UrlPath, c.Path);
    EXPECT_EQ(url.ExtraInfo, c.Extra);
}

INSTANTIATE_TEST_SUITE_P(
    Table, ParsedUrlSplits,
    testing::Values(
        SplitCase{"HttpDefaultPort", "http://example.com/x", SchemeHttp, "example.com", 80, "/x", ""},
        SplitCase{"HttpsDefaultPort", "https://example.com/x", SchemeHttps, "example.com", 443, "/x", ""},
        SplitCase{"ExplicitPort", "https://h.example:7443/exlog", SchemeHttps, "h.example", 7443, "/exlog", ""},
        SplitCase{"GroupQuery", "https://h.example/group?SID=0123abcd&OP=GetInfo", SchemeHttps, "h.example", 443,
                  "/group", "?SID=0123abcd&OP=GetInfo"},
        SplitCase{"EscapesDecoded", "http://h.example/a%20b/%E4%B8%AD?x=%41%2B", SchemeHttp, "h.example", 80,
                  "/a b/\u4e2d", "?x=A+"},
        SplitCase{"NoPath", "http://h.example", SchemeHttp, "h.example", 80, "/", ""},
        SplitCase{"EscapedHostAsSent", "http://%34/", SchemeHttp, "0.0.0.4", 80, "/", ""},
        SplitCase{"EmptyQuery", "http://h.example/p?", SchemeHttp, "h.example", 80, "/p", ""},
        SplitCase{"FragmentDropped", "http://h.example/p?q=1#frag", SchemeHttp, "h.example", 80, "/p", "?q=1"},
        SplitCase{"LongestPath", "http://h.example/" + QString(254, 'p'), SchemeHttp, "h.example", 80,
                  "/" + QString(254, 'p'), ""},
        SplitCase{"LongestQuery", "http://h.example/?" + QString(254, 'q'), SchemeHttp, "h.example", 80, "/",
                  "?" + QString(254, 'q')},
        SplitCase{"LongestHost", "http://" + QString(255, 'h') + "/", SchemeHttp, QString(255, 'h'), 80, "/", ""}),
    [](const testing::TestParamInfo<SplitCase> &info) { return std::string(info.param.Name); });

struct BadCase {
    const char *Name;
    QString Url;
};

void PrintTo(const BadCase &c, std::ostream *os)
{
    *os << c.Name;
}

class ParsedUrlRejects : public testing::TestWithParam<BadCase> {
  protected:
    void SetUp() override
    {
        SetDebugPrintSink([this](const QString &line) { Lines << line; });
    }
    void TearDown() override { SetDebugPrintSink({}); }
    QStringList Lines;
};

TEST_P(ParsedUrlRejects, WithOneDiagnostic)
{
    const TwhParsedURL url(GetParam().Url);
    EXPECT_FALSE(url.IsValid());
    EXPECT_EQ(url.Scheme, 0);
    ASSERT_EQ(Lines.size(), 1);
    EXPECT_TRUE(Lines[0].startsWith("WinHttpCrackUrl:ERROR:")) << Lines[0].toStdString();
}

INSTANTIATE_TEST_SUITE_P(Table, ParsedUrlRejects,
                         testing::Values(BadCase{"FtpScheme", "ftp://h.example/file"},
                                         BadCase{"NoScheme", "h.example/path"}, BadCase{"Garbage", "::::not a url"},
                                         BadCase{"Empty", ""}, BadCase{"PortTooLarge", "http://h.example:99999/"},
                                         BadCase{"NulInside", QStringLiteral("http://h.example/a") + QChar(0) + "b"},
                                         BadCase{"HostNotUtf8", "http://h.ex%B8%AD/"},
                                         BadCase{"HostEscapedDelete", "http://h.ex%7Fa/"},
                                         BadCase{"HostEscapedLineBreak", "http://h.ex%0Aa/"},
                                         BadCase{"PathOf256", "http://h.example/" + QString(255, 'p')},
                                         BadCase{"QueryOf256", "http://h.example/?" + QString(255, 'q')},
                                         BadCase{"HostOf256", "http://" + QString(256, 'h') + "/"},
                                         BadCase{"EscapedPathTooLong", "http://h.example/" + QString(200, 'p') +
                                                                           QString("%41").repeated(60)}),
                         [](const testing::TestParamInfo<BadCase> &info) { return std::string(info.param.Name); });

TEST(ParsedUrl, EscapedPathWithinLimitOnceDecoded)
{
    // 300 characters as written, 101 once decoded: the limit applies to the decoded text.
    const TwhParsedURL url("http://h.example/" + QString("%41").repeated(100));
    ASSERT_TRUE(url.IsValid());
    EXPECT_EQ(url.UrlPath, "/" + QString(100, 'A'));
}

TEST(ParsedUrl, WireUrlKeepsEscapesSoValuesSurvive)
{
    // %2B and %26 inside a value must reach the server as written, not as "+" and a new field.
    const TwhParsedURL url("https://h.example/group?SID=a%2Bb%26c&OP=GetInfo#x");
    ASSERT_TRUE(url.IsValid());
    EXPECT_EQ(url.ExtraInfo, "?SID=a+b&c&OP=GetInfo");
    EXPECT_EQ(url.WireURL, "https://h.example/group?SID=a%2Bb%26c&OP=GetInfo");
}

TEST(ParsedUrl, DiagnosticMasksSessionIdsAndPasswords)
{
    QStringList lines;
    SetDebugPrintSink([&](const QString &line) { lines << line; });
    const TwhParsedURL url("ftp://user:secretpass@h.example/group?SID=secretsid&OP=GetInfo#secretfrag");
    SetDebugPrintSink({});
    EXPECT_FALSE(url.IsValid());
    ASSERT_EQ(lines.size(), 1);
    EXPECT_EQ(lines[0], "WinHttpCrackUrl:ERROR:ftp://user:***@h.example/group?SID=***&OP=***#***");
}

TEST(ParsedUrl, DiagnosticStaysOneLine)
{
    EXPECT_EQ(MaskUrlSecrets("http://h/\r\nforged"), "http://h/%0D%0Aforged");
}

} // namespace
