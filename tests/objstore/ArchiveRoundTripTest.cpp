// One suite run against both archive formats: what a storing archive writes, a loading one reads back.
#include "TestSupport.h"

#include <QDateTime>
#include <QLocale>

#include <cmath>
#include <limits>

namespace {

// Format tag for the typed suites: its mode is handed to both the storing and the loading opener,
// so each typed test runs once per archive format. A new format needs a struct like this and an
// entry in Formats.
struct XmlFormat {
    static constexpr int mode = ObjArXML;
};
struct BinFormat {
    static constexpr int mode = ObjArBin;
};

// A record with two fields, as the item classes store themselves.
struct Record : CKxLoadStoreAble {
    // The start values differ from the fallbacks that LoadStore passes (empty text and 0), so a
    // test can tell a record that was never loaded from one loaded out of an empty node.
    QString name = QStringLiteral("unset");
    qint32 count = -1;
    int loadStoreCalls = 0;

    void LoadStore(CKxObjAr &ar) override
    {
        // Counted before the direction is known, so a store and a load both add one.
        ++loadStoreCalls;
        if (ar.IsStore()) {
            ar.WriteString(QStringLiteral("Name"), name);
            ar.WriteInt(QStringLiteral("Count"), count);
        } else {
            name = ar.ReadString(QStringLiteral("Name"), QString());
            count = ar.ReadInt(QStringLiteral("Count"), 0);
        }
    }
};

// Since the base class depends on Format, the test bodies must reach these members through this->.
template <typename Format> class ArchiveRoundTrip : public ::testing::Test {
  protected:
    QString Path() const { return dir.filePath(QStringLiteral("data.dat")); }

    std::unique_ptr<CKxObjAr> Store() { return OpenObjArStore(Path(), Format::mode); }

    // Takes over the storing archive, closes and destroys it, then opens the same path for
    // loading. A refused load is only recorded as a failure here and null is returned, so callers
    // assert the pointer before they use it.
    std::unique_ptr<CKxObjAr> Reload(std::unique_ptr<CKxObjAr> stored)
    {
        EXPECT_TRUE(stored->Close());
        stored.reset();
        auto loaded = OpenObjArLoad(Path(), Format::mode);
        EXPECT_TRUE(loaded) << ObjArLastError().toStdString();
        return loaded;
    }

    // A fresh directory for each test, removed with the fixture, so the fixed file name cannot
    // meet data left by another test.
    QTemporaryDir dir;
};

using Formats = ::testing::Types<XmlFormat, BinFormat>;
TYPED_TEST_SUITE(ArchiveRoundTrip, Formats);

TYPED_TEST(ArchiveRoundTrip, StringsIncludingChineseAndMarkup)
{
    // The empty text must come back empty and not as the fallback "default". The last entry holds
    // U+0001 and U+001F, which XML 1.0 does not allow as characters, so they need some other form
    // in that format.
    const QStringList texts{QString(),
                            QStringLiteral("plain"),
                            QStringLiteral("设备组 Lumiface"),
                            QStringLiteral("<a href=\"x\">&amp;'</a>"),
                            QStringLiteral("tab\there"),
                            QStringLiteral("control \x01\x1F chars")};
    auto ar = this->Store();
    for (int i = 0; i < texts.size(); ++i)
        ar->WriteString(QStringLiteral("S%1").arg(i), texts[i]);
    ar = this->Reload(std::move(ar));
    ASSERT_TRUE(ar);
    for (int i = 0; i < texts.size(); ++i)
        EXPECT_EQ(ar->ReadString(QStringLiteral("S%1").arg(i), QStringLiteral("default")), texts[i]) << i;
}

TYPED_TEST(ArchiveRoundTrip, IntegersAndBooleans)
{
    // The fallback 42 used below is not in this list, so a value that was lost cannot pass for one
    // that was read.
    const QList<qint32> values{0, 1, -5, 7, std::numeric_limits<qint32>::max(), std::numeric_limits<qint32>::min()};
    auto ar = this->Store();
    for (int i = 0; i < values.size(); ++i)
        ar->WriteInt(QStringLiteral("V%1").arg(i), values[i]);
    // A boolean has no call of its own: true converts to 1 and is read back as an integer.
    ar->WriteInt(QStringLiteral("Flag"), true);
    ar = this->Reload(std::move(ar));
    ASSERT_TRUE(ar);
    for (int i = 0; i < values.size(); ++i)
        EXPECT_EQ(ar->ReadInt(QStringLiteral("V%1").arg(i), 42), values[i]) << i;
    EXPECT_EQ(ar->ReadInt(QStringLiteral("Flag"), 0), 1);
}

TYPED_TEST(ArchiveRoundTrip, FloatsReadBackExactly)
{
    // Compared bit for bit in effect, not within a tolerance. 0.1 and 1/3 have no finite binary
    // form, so a textual format must write enough digits, and 5e-324 is the smallest positive
    // double.
    const QList<double> values{0.0, -1.5, 0.1, 1.0 / 3.0, 6.02214076e23, 5e-324, 1234567.891};
    auto ar = this->Store();
    for (int i = 0; i < values.size(); ++i)
        ar->WriteFloat(QStringLiteral("F%1").arg(i), values[i]);
    ar = this->Reload(std::move(ar));
    ASSERT_TRUE(ar);
    for (int i = 0; i < values.size(); ++i)
        EXPECT_EQ(ar->ReadFloat(QStringLiteral("F%1").arg(i), 99.0), values[i]) << i;
}

TYPED_TEST(ArchiveRoundTrip, FloatsFollowTheProcessLocale)
{
    // A default-constructed QLocale takes the current default, which is kept here to be put back.
    const QLocale previous;
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    auto ar = this->Store();
    ar->WriteFloat(QStringLiteral("F"), 1234.5);
    ar = this->Reload(std::move(ar));
    // Restored before the assertion, because a failing ASSERT_TRUE returns at once and would leave
    // the German locale, with its decimal comma, to the tests that follow. It is set again just
    // for the read.
    QLocale::setDefault(previous);
    ASSERT_TRUE(ar);
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    const double german = ar->ReadFloat(QStringLiteral("F"), 0.0);
    QLocale::setDefault(previous);
    EXPECT_EQ(german, 1234.5);
}

TYPED_TEST(ArchiveRoundTrip, DateTimes)
{
    const QDateTime when(QDate(2021, 4, 19), QTime(8, 35, 23, 45));
    auto ar = this->Store();
    ar->WriteDateTime(QStringLiteral("When"), when);
    ar = this->Reload(std::move(ar));
    ASSERT_TRUE(ar);
    // A stored time can also be read as text, in both formats, with the milliseconds padded to
    // three digits: 45 becomes ".045".
    EXPECT_EQ(ar->ReadString(QStringLiteral("When"), QString()), QStringLiteral("2021-04-19 08:35:23.045"));
    EXPECT_EQ(ar->ReadDateTime(QStringLiteral("When"), QDateTime()), when);
    const QDateTime fallback(QDate(2000, 1, 1), QTime(0, 0));
    EXPECT_EQ(ar->ReadDateTime(QStringLiteral("Missing"), fallback), fallback);
}

TYPED_TEST(ArchiveRoundTrip, BinaryBlocksOfEveryRemainder)
{
    QByteArray bytes;
    for (int i = 0; i < 256; ++i)
        bytes.append(char(i));
    // Sizes 0 to 6 give each remainder of a division by 2, 3 or 4, and 256 covers each byte value
    // once, zero bytes included.
    const QList<int> sizes{0, 1, 2, 3, 4, 5, 6, 256};
    auto ar = this->Store();
    for (int size : sizes)
        ar->WriteBinary(QStringLiteral("B%1").arg(size), bytes.constData(), size);
    ar = this->Reload(std::move(ar));
    ASSERT_TRUE(ar);
    for (int size : sizes)
        EXPECT_EQ(ar->ReadBinary(QStringLiteral("B%1").arg(size)), bytes.left(size)) << size;
    // A missing block reads as empty, just like the stored block of size 0, so a caller cannot
    // tell the two apart by this call.
    EXPECT_TRUE(ar->ReadBinary(QStringLiteral("Missing")).isEmpty());
}

TYPED_TEST(ArchiveRoundTrip, NestedNodesAndEnumeration)
{
    auto ar = this->Store();
    ar->WriteInt(QStringLiteral("Top"), 1);
    ar->EnterNode(QStringLiteral("A"));
    ar->WriteString(QStringLiteral("x"), QStringLiteral("in A"));
    ar->EnterNode(QStringLiteral("Deep"));
    // The same value name as in the parent node: a lookup must stay within the current node.
    ar->WriteString(QStringLiteral("x"), QStringLiteral("in Deep"));
    ar->LeaveNode();
    ar->LeaveNode();
    ar->EnterNode(QStringLiteral("B"));
    // Written in reverse alphabetical order, so that the enumeration below shows the stored order
    // and not a sorted one.
    ar->WriteInt(QStringLiteral("b2"), 2);
    ar->WriteInt(QStringLiteral("b1"), 1);
    ar->LeaveNode();
    ar = this->Reload(std::move(ar));
    ASSERT_TRUE(ar);

    // Just the direct children are listed; "Deep" belongs to A.
    EXPECT_EQ(ar->ChildNames(), (QStringList{QStringLiteral("A"), QStringLiteral("B")}));
    EXPECT_EQ(ar->ValueNames(), QStringList{QStringLiteral("Top")});
    EXPECT_TRUE(ar->HasNode(QStringLiteral("A")));
    EXPECT_FALSE(ar->HasNode(QStringLiteral("a")));
    ar->EnterNode(QStringLiteral("A"));
    EXPECT_EQ(ar->ReadString(QStringLiteral("x"), QString()), QStringLiteral("in A"));
    ar->EnterNode(QStringLiteral("Deep"));
    EXPECT_EQ(ar->ReadString(QStringLiteral("x"), QString()), QStringLiteral("in Deep"));
    ar->LeaveNode();
    ar->LeaveNode();
    ar->EnterNode(QStringLiteral("B"));
    EXPECT_EQ(ar->ValueNames(), (QStringList{QStringLiteral("b2"), QStringLiteral("b1")}));
    EXPECT_EQ(ar->ReadInt(QStringLiteral("b1"), 0), 1);
    EXPECT_EQ(ar->ReadInt(QStringLiteral("b2"), 0), 2);
    ar->LeaveNode();
    EXPECT_EQ(ar->ReadInt(QStringLiteral("Top"), 0), 1);
    EXPECT_TRUE(ar->Close());
}

TYPED_TEST(ArchiveRoundTrip, MissingValuesGiveDefaults)
{
    auto ar = this->Store();
    // Not a number as a whole, so the integer read below gives its fallback 0 and not the leading
    // 12, while the text "-5" does convert.
    ar->WriteString(QStringLiteral("Text"), QStringLiteral("12x"));
    ar->WriteString(QStringLiteral("Minus"), QStringLiteral("-5"));
    ar = this->Reload(std::move(ar));
    ASSERT_TRUE(ar);
    EXPECT_EQ(ar->ReadInt(QStringLiteral("Count"), 0), 0);
    EXPECT_EQ(ar->ReadInt(QStringLiteral("Text"), 0), 0);
    EXPECT_EQ(ar->ReadInt(QStringLiteral("Minus"), 0), -5);
    EXPECT_EQ(ar->ReadFloat(QStringLiteral("Count"), 2.5), 2.5);
    EXPECT_EQ(ar->ReadString(QStringLiteral("Count"), QStringLiteral("d")), QStringLiteral("d"));
    const QDateTime fallback(QDate(1999, 12, 31), QTime(23, 59));
    EXPECT_EQ(ar->ReadDateTime(QStringLiteral("Text"), fallback), fallback);
}

TYPED_TEST(ArchiveRoundTrip, LoadStoreChildSkipsAMissingChild)
{
    Record stored;
    stored.name = QStringLiteral("项目");
    stored.count = 3;
    auto ar = this->Store();
    // The same call stores and loads; the archive's own direction decides which branch of
    // LoadStore runs.
    LoadStoreChild(*ar, QStringLiteral("Present"), stored);
    ar = this->Reload(std::move(ar));
    ASSERT_TRUE(ar);

    Record loaded;
    LoadStoreChild(*ar, QStringLiteral("Present"), loaded);
    EXPECT_EQ(loaded.name, stored.name);
    EXPECT_EQ(loaded.count, 3);

    Record untouched;
    LoadStoreChild(*ar, QStringLiteral("Absent"), untouched);
    // No call at all: a missing child leaves the record as it was, instead of filling it with the
    // fallbacks.
    EXPECT_EQ(untouched.loadStoreCalls, 0);
    EXPECT_EQ(untouched.name, QStringLiteral("unset"));
    EXPECT_EQ(untouched.count, -1);
    // Still at the root: a further child is found.
    EXPECT_TRUE(ar->HasNode(QStringLiteral("Present")));
}

TYPED_TEST(ArchiveRoundTrip, ManyChildrenInOrderAndOutOfOrder)
{
    const int count = 300;
    auto ar = this->Store();
    ar->EnterNode(QStringLiteral("Items"));
    for (int i = 0; i < count; ++i) {
        ar->EnterNode(QStringLiteral("I%1").arg(i));
        ar->WriteInt(QStringLiteral("N"), i);
        ar->LeaveNode();
    }
    ar->LeaveNode();
    ar = this->Reload(std::move(ar));
    ASSERT_TRUE(ar);
    ar->EnterNode(QStringLiteral("Items"));
    // Mixes steps to the next child (0, 1, 2), jumps ahead (150), steps back (7) and the last
    // child (299), so a lookup that expects the next child in order must also find the others. N
    // tells which child was really entered.
    for (int i : {0, 1, 2, 150, 151, 7, 299, 0, 298}) {
        ASSERT_TRUE(ar->HasNode(QStringLiteral("I%1").arg(i)));
        ar->EnterNode(QStringLiteral("I%1").arg(i));
        EXPECT_EQ(ar->ReadInt(QStringLiteral("N"), -1), i);
        ar->LeaveNode();
    }
}

TYPED_TEST(ArchiveRoundTrip, EnteringAMissingChildThrowsWhileLoading)
{
    auto ar = this->Store();
    ar->WriteInt(QStringLiteral("Top"), 4);
    ar = this->Reload(std::move(ar));
    ASSERT_TRUE(ar);
    // The failed entry must not move the position. The archive is still at the root, so leaving
    // throws as well and Top can still be read.
    EXPECT_THROW(ar->EnterNode(QStringLiteral("Nowhere")), ObjStoreError);
    EXPECT_THROW(ar->LeaveNode(), ObjStoreError);
    EXPECT_EQ(ar->ReadInt(QStringLiteral("Top"), 0), 4);
}

TYPED_TEST(ArchiveRoundTrip, NewFileIsPrivateToItsOwner)
{
    auto ar = this->Store();
    ar->WriteString(QStringLiteral("RegPass"), QStringLiteral("scrambled"));
    ASSERT_TRUE(ar->Close());
    // Qt reports the owner's rights and those of the current user separately, and here both are
    // the same account. The exact comparison also rules out rights for group and others.
    EXPECT_EQ(QFile::permissions(this->Path()),
              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadUser | QFileDevice::WriteUser);
}

template <typename Format> class ArchiveContract : public ArchiveRoundTrip<Format> {
};
TYPED_TEST_SUITE(ArchiveContract, Formats);

TYPED_TEST(ArchiveContract, WriteOnLoadingArchiveStops)
{
    // In this style the death test's child process runs the test program anew up to the statement,
    // instead of going on from a fork.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    auto ar = this->Store();
    ar = this->Reload(std::move(ar));
    ASSERT_TRUE(ar);
    // The write stops the child process only, so the archive here stays usable for the next check.
    // The pattern must occur in the child's error output.
    EXPECT_DEATH(ar->WriteString(QStringLiteral("x"), QStringLiteral("y")), "failed: m_isStore");
    EXPECT_DEATH(ar->WriteInt(QStringLiteral("x"), 1), "failed: m_isStore");
}

TYPED_TEST(ArchiveContract, ReadOnStoringArchiveStops)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    auto ar = this->Store();
    EXPECT_DEATH(ar->ReadString(QStringLiteral("x"), QString()), "!m_isStore");
    EXPECT_DEATH(ar->ReadInt(QStringLiteral("x"), 0), "!m_isStore");
    EXPECT_DEATH(ar->ReadFloat(QStringLiteral("x"), 0), "!m_isStore");
}

TYPED_TEST(ArchiveContract, LeavingTheRootWhileStoringStopsWithoutWriting)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    auto ar = this->Store();
    EXPECT_DEATH(ar->LeaveNode(), "false");
    // The archive in this process is still open, and opening it for storing has not created a file
    // at the path.
    EXPECT_FALSE(QFile::exists(this->Path()));
}

} // namespace
