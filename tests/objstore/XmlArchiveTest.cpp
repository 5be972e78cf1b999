// The XML format: text mode, the file form, line breaks and the parser's tolerance.
#include "objstore/XmlArchive.h"
#include "TestSupport.h"

#include <QStringDecoder>

namespace {

// In text mode the finished XML is handed back through Path(), so the archive is closed before
// Path() is read. The EXPECT checks do not stop the helper, so a failed open still reaches fill.
QString StoreText(const std::function<void(CKxObjAr &)> &fill)
{
    CKxObjArXML ar;
    EXPECT_TRUE(ar.OpenText(QString(), true));
    fill(ar);
    EXPECT_TRUE(ar.Close());
    return ar.Path();
}

TEST(XmlTextMode, EmptyArchiveGivesEmptyText)
{
    EXPECT_EQ(StoreText([](CKxObjAr &) {}), QString());
}

TEST(XmlTextMode, NodeRoundTripWithoutRootTagsOrIndentation)
{
    const QString text = StoreText([](CKxObjAr &ar) {
        ar.EnterNode(QStringLiteral("A"));
        ar.WriteString(QStringLiteral("v"), QStringLiteral("1 < 2 & \"ok\""));
        ar.LeaveNode();
    });
    // The whole text is compared, so a root tag, a declaration, a line break or an indent would
    // fail here. The three characters <, & and " must come out as entities.
    EXPECT_EQ(text, QStringLiteral("<A v=\"1 &lt; 2 &amp; &quot;ok&quot;\"/>"));
    CKxObjArXML loaded;
    loaded.OpenText(text, false);
    ASSERT_TRUE(loaded.HasNode(QStringLiteral("A")));
    loaded.EnterNode(QStringLiteral("A"));
    EXPECT_EQ(loaded.ReadString(QStringLiteral("v"), QString()), QStringLiteral("1 < 2 & \"ok\""));
}

TEST(XmlTextMode, LoadingLeavesThePathAlone)
{
    CKxObjArXML ar;
    ar.OpenText(QStringLiteral("<A x=\"1\"/>"), false);
    EXPECT_EQ(ar.Path(), QString());
    // The attribute value has no quotes, which is not well-formed XML, and malformed text is
    // reported by an exception rather than by a false result.
    EXPECT_THROW(ar.OpenText(QStringLiteral("<A x=1/>"), false), ObjStoreError);
}

// A lone \n comes back as \r\n, while an existing \r\n must not grow a second \r. The caller's
// default goes through the same conversion: "a\nb" is returned as "a\r\nb" for a missing name.
TEST(XmlValues, LoneLineFeedsReadBackAsCrLf)
{
    const QString text = StoreText([](CKxObjAr &ar) {
        ar.EnterNode(QStringLiteral("A"));
        ar.WriteString(QStringLiteral("lf"), QStringLiteral("one\ntwo"));
        ar.WriteString(QStringLiteral("crlf"), QStringLiteral("one\r\ntwo"));
        ar.LeaveNode();
    });
    CKxObjArXML ar;
    ar.OpenText(text, false);
    ar.EnterNode(QStringLiteral("A"));
    EXPECT_EQ(ar.ReadString(QStringLiteral("lf"), QString()), QStringLiteral("one\r\ntwo"));
    EXPECT_EQ(ar.ReadString(QStringLiteral("crlf"), QString()), QStringLiteral("one\r\ntwo"));
    EXPECT_EQ(ar.ReadString(QStringLiteral("missing"), QStringLiteral("a\nb")), QStringLiteral("a\r\nb"));
}

// Writing "first" again replaces its value but keeps its place ahead of "second", and no duplicate
// attribute appears.
TEST(XmlValues, SecondWriteOfANameOverwritesInPlace)
{
    const QString text = StoreText([](CKxObjAr &ar) {
        ar.EnterNode(QStringLiteral("A"));
        ar.WriteString(QStringLiteral("first"), QStringLiteral("old"));
        ar.WriteString(QStringLiteral("second"), QStringLiteral("2"));
        ar.WriteString(QStringLiteral("first"), QStringLiteral("new"));
        ar.LeaveNode();
    });
    EXPECT_EQ(text, QStringLiteral("<A first=\"new\" second=\"2\"/>"));
}

TEST(XmlNodes, FirstOfTwoSameNamedElementsIsEntered)
{
    CKxObjArXML ar;
    ar.OpenText(QStringLiteral("<Items><I0 n=\"first\"/><I0 n=\"second\"/></Items>"), false);
    ar.EnterNode(QStringLiteral("Items"));
    // ChildNames keeps duplicates, so its length is the number of child elements, while EnterNode
    // by name reaches the first match.
    EXPECT_EQ(ar.ChildNames(), (QStringList{QStringLiteral("I0"), QStringLiteral("I0")}));
    ar.EnterNode(QStringLiteral("I0"));
    EXPECT_EQ(ar.ReadString(QStringLiteral("n"), QString()), QStringLiteral("first"));
}

class XmlFile : public ::testing::Test {
  protected:
    // The folder belongs to the fixture object, so each test gets a new one and it is removed when
    // the test ends.
    QString Path() const { return dir.filePath(QStringLiteral("QuvDesk.dat")); }
    QTemporaryDir dir;
};

TEST_F(XmlFile, IsUtf16WithADeclarationNamingIt)
{
    StoreSample(Path(), ObjArAuto);
    const QByteArray bytes = ReadFileBytes(Path());
    ASSERT_GE(bytes.size(), 2);
    // FF FE is the byte order mark of little-endian UTF-16. It is cut off before decoding, so the
    // text can be compared from the declaration on.
    EXPECT_EQ(bytes.left(2), QByteArray("\xFF\xFE", 2));
    auto decode = QStringDecoder(QStringDecoder::Utf16LE);
    const QString text = decode(bytes.mid(2));
    EXPECT_FALSE(decode.hasError());
    EXPECT_TRUE(text.startsWith(QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-16\"?>"))) << text.toStdString();
    // Indentation is two blanks a level: Setting sits directly under the root with two, and I0,
    // one level deeper inside Items, has four.
    EXPECT_TRUE(text.contains(QStringLiteral("\n  <Setting CustAppName=\"看板\" UseCustServer=\"1\"")))
        << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("\n    <I0 Name=\"item 0\" Type=\"1\"")));
}

// The root is called Other here and the bytes are UTF-8, so loading must depend neither on the
// root's name nor on the encoding the store writes. Setting is entered directly, without entering
// the root first.
TEST_F(XmlFile, Utf8FileWithForeignRootLoads)
{
    WriteFileBytes(Path(), QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                                          "<Other><Setting CustAppName=\"中文\"/></Other>")
                               .toUtf8());
    auto ar = OpenObjArLoad(Path(), ObjArAuto);
    ASSERT_TRUE(ar) << ObjArLastError().toStdString();
    ar->EnterNode(QStringLiteral("Setting"));
    EXPECT_EQ(ar->ReadString(QStringLiteral("CustAppName"), QString()), QStringLiteral("中文"));
}

TEST_F(XmlFile, ParseErrorNamesTheProblemAndOffset)
{
    // Setting is still open when the root's end tag arrives, so the parser meets a mismatched tag.
    WriteFileBytes(Path(), QByteArray("<XML_OBJ_STORE><Setting a=\"1\"></XML_OBJ_STORE>"));
    CKxObjArXML ar;
    try {
        ar.Open(Path(), false);
        // Reached only if Open returns normally; the test would otherwise pass without having
        // checked a message.
        FAIL() << "no exception";
    } catch (const ObjStoreError &error) {
        EXPECT_TRUE(error.Message().contains(QStringLiteral("offset"))) << error.what();
    }
}

TEST_F(XmlFile, LeavingTheRootWhileLoadingThrows)
{
    StoreSample(Path(), ObjArXML);
    CKxObjArXML ar;
    ar.Open(Path(), false);
    // A loaded archive starts inside the root, so there is nothing to leave yet. The throw must
    // not disturb the position: Items is still found afterwards, and once it is left the root is
    // again the limit.
    EXPECT_THROW(ar.LeaveNode(), ObjStoreError);
    ar.EnterNode(QStringLiteral("Items"));
    EXPECT_EQ(ar.ReadInt(QStringLiteral("Count"), 0), 2);
    EXPECT_TRUE(ar.LeaveNode());
    EXPECT_THROW(ar.LeaveNode(), ObjStoreError);
}

TEST(XmlResource, LoadsFromAQtResource)
{
    CKxObjArXML ar;
    ASSERT_TRUE(ar.OpenResource(QStringLiteral(":/objstore/resource.xml")));
    // An archive loaded from a resource has no file path and reports "#" instead.
    EXPECT_EQ(ar.Path(), QStringLiteral("#"));
    EXPECT_FALSE(ar.IsStore());
    ar.EnterNode(QStringLiteral("Setting"));
    EXPECT_EQ(ar.ReadString(QStringLiteral("CustAppName"), QString()), QStringLiteral("资源"));
    EXPECT_EQ(ar.ReadInt(QStringLiteral("UseCustServer"), 0), 1);
}

TEST(XmlResource, MissingResourceAnswersFalse)
{
    CKxObjArXML ar;
    // A missing resource is an ordinary false result, unlike malformed text, which throws.
    EXPECT_FALSE(ar.OpenResource(QStringLiteral(":/objstore/none.xml")));
}

} // namespace
