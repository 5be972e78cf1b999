// Choosing and opening the format of an archive.
#include "TestSupport.h"
#include "objstore/BinArchive.h"
#include "objstore/StreamRegistry.h"
#include "objstore/XmlArchive.h"

#include <QBuffer>
#include <QDir>

#include <atomic>
#include <thread>

namespace {

// Checks how a path or stream designator, together with a mode, leads to an XML or a binary
// archive. A load returns an archive or null, with the reason for most refusals kept in a
// per-thread last error, while a store returns an archive and reports a bad path from Close. The
// tests write a file or buffer, open it again and look at the concrete class, the reported path or
// a value read back. Several set the last error first, so that the text seen afterwards can be
// tied to the call under test.
class Opener : public ::testing::Test {
  protected:
    QString FilePath(const QString &name) const { return dir.filePath(name); }
    QTemporaryDir dir;
};

TEST_F(Opener, MissingFileIsReported)
{
    const QString path = FilePath(QStringLiteral("QuvDesk.dat"));
    for (int mode : {int(ObjArAuto), int(ObjArBin)}) {
        SetObjArLastError(QString());
        EXPECT_FALSE(OpenObjArLoad(path, mode));
        EXPECT_EQ(ObjArLastError(), QStringLiteral("FileNotExist: ") + path);
    }
}

TEST_F(Opener, ADirectoryIsNotAFile)
{
    EXPECT_FALSE(OpenObjArLoad(dir.path(), ObjArAuto));
    EXPECT_EQ(ObjArLastError(), QStringLiteral("FileNotExist: ") + dir.path());
}

TEST_F(Opener, QuietRefusals)
{
    // An empty path and a file missing in XML mode give null without touching the error, so the
    // text set here has to survive both calls.
    SetObjArLastError(QStringLiteral("before"));
    EXPECT_FALSE(OpenObjArLoad(QString(), ObjArBin));
    EXPECT_FALSE(OpenObjArLoad(FilePath(QStringLiteral("none.dat")), ObjArXML));
    EXPECT_EQ(ObjArLastError(), QStringLiteral("before"));
}

TEST_F(Opener, AutoStoreWritesXmlThatAutoLoadsAsXml)
{
    const QString path = FilePath(QStringLiteral("QuvDesk.dat"));
    StoreSample(path, ObjArAuto);
    auto ar = OpenObjArLoad(path, ObjArAuto);
    ASSERT_TRUE(ar);
    EXPECT_TRUE(dynamic_cast<CKxObjArXML *>(ar.get()));
    EXPECT_FALSE(ar->IsStore());
    EXPECT_EQ(ar->Path(), path);
}

TEST_F(Opener, SignatureSelectsBinary)
{
    const QString path = FilePath(QStringLiteral("QuvDesk.dat"));
    StoreSample(path, ObjArBin);
    EXPECT_TRUE(ReadFileBytes(path).startsWith(QByteArray("\xFF\xCC\xFF\xF0", 4)));
    auto ar = OpenObjArLoad(path, ObjArAuto);
    ASSERT_TRUE(ar);
    EXPECT_TRUE(dynamic_cast<CKxObjArBin *>(ar.get()));
    ar->EnterNode(QStringLiteral("Setting"));
    EXPECT_EQ(ar->ReadString(QStringLiteral("CustAppName"), QString()), QStringLiteral("看板"));
}

TEST_F(Opener, ShortFilesOpenAsXmlAndFailToParse)
{
    const QString path = FilePath(QStringLiteral("short.dat"));
    // Each input is a proper prefix of the four signature bytes FF CC FF F0, so none may be taken
    // for binary.
    for (const QByteArray &bytes : {QByteArray("\xFF"), QByteArray("\xFF\xCC"), QByteArray("\xFF\xCC\xFF")}) {
        WriteFileBytes(path, bytes);
        SetObjArLastError(QString());
        EXPECT_FALSE(OpenObjArLoad(path, ObjArAuto));
        // The XML parser's message, not the binary format's silent refusal.
        EXPECT_FALSE(ObjArLastError().isEmpty());
    }
}

TEST_F(Opener, DamagedXmlGivesNullWithTheParserMessage)
{
    const QString path = FilePath(QStringLiteral("QuvDesk.dat"));
    StoreSample(path, ObjArAuto);
    QByteArray bytes = ReadFileBytes(path);
    bytes.chop(20);
    WriteFileBytes(path, bytes);
    SetObjArLastError(QString());
    EXPECT_FALSE(OpenObjArLoad(path, ObjArAuto));
    EXPECT_TRUE(ObjArLastError().startsWith(QStringLiteral("XML parse error"))) << ObjArLastError().toStdString();
}

TEST_F(Opener, XmlModeFallsBackToTheXbinSibling)
{
    const QString xml = FilePath(QStringLiteral("a.dat"));
    const QString xbin = FilePath(QStringLiteral("a.XBIN"));
    StoreSample(xbin, ObjArBin);
    auto ar = OpenObjArLoad(xml, ObjArXML);
    ASSERT_TRUE(ar);
    EXPECT_TRUE(dynamic_cast<CKxObjArBin *>(ar.get()));
    // Path names the file really opened, a.XBIN, not the a.dat that was asked for.
    EXPECT_EQ(ar->Path(), xbin);
    ar.reset();

    StoreSample(xml, ObjArXML);
    // Both files exist now, and the one asked for wins over its sibling.
    ar = OpenObjArLoad(xml, ObjArXML);
    ASSERT_TRUE(ar);
    EXPECT_TRUE(dynamic_cast<CKxObjArXML *>(ar.get()));
    EXPECT_EQ(ar->Path(), xml);
}

TEST(XbinSibling, ReplacesOrAppendsTheExtension)
{
    EXPECT_EQ(XbinSiblingPath(QStringLiteral("/d/a.dat")), QStringLiteral("/d/a.XBIN"));
    EXPECT_EQ(XbinSiblingPath(QStringLiteral("/d/a.b.dat")), QStringLiteral("/d/a.b.XBIN"));
    // The dot in the folder name d.x does not start an extension, so .XBIN is appended to the file
    // name a.
    EXPECT_EQ(XbinSiblingPath(QStringLiteral("/d.x/a")), QStringLiteral("/d.x/a.XBIN"));
}

TEST(OpenerStream, DesignatorIsNotTestedForExistence)
{
    QBuffer buffer;
    buffer.open(QIODevice::ReadWrite);
    const QString designator = RegisterObjArStream(&buffer);
    ASSERT_TRUE(designator.startsWith(QLatin1Char(':')));
    auto store = OpenObjArStore(designator, ObjArBin);
    store->WriteString(QStringLiteral("Name"), QStringLiteral("流"));
    ASSERT_TRUE(store->Close());
    // The store left the buffer's position behind the last byte, so loading must start again from
    // 0.
    buffer.seek(0);
    auto ar = OpenObjArLoad(designator, ObjArBin);
    // The value below is read after the designator is gone: the name is needed for opening, while
    // the buffer has to live on.
    UnregisterObjArStream(designator);
    ASSERT_TRUE(ar) << ObjArLastError().toStdString();
    EXPECT_EQ(ar->ReadString(QStringLiteral("Name"), QString()), QStringLiteral("流"));
}

TEST_F(Opener, StoreIsNeverNullAndFailsOnlyAtClose)
{
    const QString path = FilePath(QStringLiteral("no/such/folder/QuvDesk.dat"));
    for (int mode : {int(ObjArAuto), int(ObjArXML), int(ObjArBin)}) {
        auto ar = OpenObjArStore(path, mode);
        ASSERT_TRUE(ar);
        EXPECT_TRUE(ar->IsStore());
        EXPECT_THROW(ar->Close(), ObjStoreError);
    }
}

TEST_F(Opener, BinDefaultSwitchesTheAutoStoreFormat)
{
    ObjArBinDefault = true;
    auto ar = OpenObjArStore(FilePath(QStringLiteral("x.dat")), ObjArAuto);
    // The flag is global, so it goes back before the check and later tests keep the usual format.
    ObjArBinDefault = false;
    EXPECT_TRUE(dynamic_cast<CKxObjArBin *>(ar.get()));
}

TEST(OpenerThreads, LastErrorBelongsToTheThread)
{
    SetObjArLastError(QStringLiteral("main"));
    QString seen;
    std::thread other([&seen] {
        seen = ObjArLastError();
        SetObjArLastError(QStringLiteral("other"));
    });
    other.join();
    // The new thread starts with an empty error although the main thread has set one; the join
    // makes reading seen free of a race.
    EXPECT_EQ(seen, QString());
    EXPECT_EQ(ObjArLastError(), QStringLiteral("main"));
}

TEST(OpenerDeathTest, ModeOutsideTheTableStops)
{
    // The threadsafe style starts the test program afresh for the death check, instead of going on
    // in a forked copy.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(OpenObjArLoad(QStringLiteral("/tmp/x"), 3), "failed: false");
    EXPECT_DEATH(OpenObjArStore(QStringLiteral("/tmp/x"), -1), "failed: false");
}

} // namespace

namespace {

// A reader beside a writer that saves the file in one format, then the other: every read sees one whole file.
TEST(OpenerRace, ReaderBesideAlternatingSavesNeverFails)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("QuvDesk.dat"));
    StoreSample(path, ObjArXML);
    std::atomic<bool> done{false};
    std::thread writer([&] {
        for (int i = 0; i < 300; ++i)
            StoreSample(path, i % 2 ? ObjArXML : ObjArBin);
        done = true;
    });
    int reads = 0;
    int failures = 0;
    // At least 50 reads take place even if the writer finishes first.
    while (!done || reads < 50) {
        auto ar = OpenObjArLoad(path, ObjArAuto);
        ++reads;
        if (!ar) {
            ++failures;
            continue;
        }
        try {
            ar->EnterNode(QStringLiteral("Items"));
            // The sample holds Count 2; the default 0 makes a missing value count as a failure
            // too.
            failures += ar->ReadInt(QStringLiteral("Count"), 0) == 2 ? 0 : 1;
        } catch (const ObjStoreError &) {
            // Counted rather than let out: an exception leaving the loop would destroy a thread
            // that is still joinable, which calls std::terminate.
            ++failures;
        }
    }
    writer.join();
    EXPECT_EQ(failures, 0) << "of " << reads << " reads";
}

TEST(OpenerEncoding, ForeignEncodingIsRefusedAndLatin1Read)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("a.xml"));
    WriteFileBytes(path, "<?xml version=\"1.0\" encoding=\"GBK\"?><XML_OBJ_STORE A=\"\xb1\xc3\"/>");
    EXPECT_EQ(OpenObjArLoad(path, ObjArAuto), nullptr);
    EXPECT_TRUE(ObjArLastError().contains(QStringLiteral("GBK"))) << ObjArLastError().toStdString();
    WriteFileBytes(path, "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><XML_OBJ_STORE A=\"\xe4\"/>");
    auto ar = OpenObjArLoad(path, ObjArAuto);
    ASSERT_NE(ar, nullptr);
    // The lone byte E4 is not valid UTF-8, so getting U+00E4 shows that the declared encoding was
    // used.
    EXPECT_EQ(ar->ReadString(QStringLiteral("A"), QString()), QStringLiteral("\u00e4"));
}

} // namespace
