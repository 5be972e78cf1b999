// The binary format byte for byte, its reads across kinds, and its refusal of damaged images.
#include "objstore/BinArchive.h"
#include "TestSupport.h"
#include "common/DebugPrint.h"
#include "objstore/StreamRegistry.h"

#include <QBuffer>
#include <QtEndian>

#include <functional>

namespace {

// Reads an unsigned little-endian word at a byte offset, which need not be aligned. There is no
// bounds check, so the four bytes must lie within the image.
quint32 U32(const QByteArray &file, qsizetype at)
{
    return qFromLittleEndian<quint32>(file.constData() + at);
}

// Overwrites four bytes in place and never grows the image. The non-const data() detaches shared
// bytes first, so other copies of the array keep their content.
void PutU32(QByteArray &file, qsizetype at, quint32 value)
{
    qToLittleEndian(value, file.data() + at);
}

// File offset of the block of node number k.
qsizetype BlockOf(const QByteArray &file, int k)
{
    // The node count is at 16 and the offset of node k at 16 + 4k, counted from byte 16 and not
    // from the file's start. In an empty archive the word at 20 is 8, so node 1 begins at 24. k
    // starts at 1; 0 would read the count itself.
    return 16 + qsizetype(U32(file, 16 + 4 * k));
}

// Collects UTF-16 units up to the zero unit. Nothing else ends the loop, so use it on well-formed
// images only.
QString TextAt(const QByteArray &file, qsizetype at)
{
    QString text;
    for (;; at += 2) {
        const char16_t unit = qFromLittleEndian<char16_t>(file.constData() + at);
        if (unit == 0)
            return text;
        text.append(QChar(unit));
    }
}

// Stores through a registered in-memory stream and hands back the file image.
QByteArray StoreToBytes(const std::function<void(CKxObjAr &)> &fill)
{
    QBuffer buffer;
    buffer.open(QIODevice::ReadWrite);
    const QString designator = RegisterObjArStream(&buffer);
    auto ar = OpenObjArStore(designator, ObjArBin);
    fill(*ar);
    // Closed before the buffer is read, so that the image is complete, and before the designator
    // is withdrawn.
    ar->Close();
    UnregisterObjArStream(designator);
    return buffer.data();
}

// Loads a file image through a registered stream; null when the opener refuses it.
class LoadedImage {
  public:
    // The registry is given a pointer to the member buffer, so the registration is tied to this
    // object's lifetime and ends in the destructor.
    explicit LoadedImage(const QByteArray &file) : m_buffer()
    {
        // QBuffer does not accept new data while it is open, so the bytes go in first.
        m_buffer.setData(file);
        m_buffer.open(QIODevice::ReadOnly);
        m_designator = RegisterObjArStream(&m_buffer);
        archive = OpenObjArLoad(m_designator, ObjArBin);
    }
    ~LoadedImage() { UnregisterObjArStream(m_designator); }

    std::unique_ptr<CKxObjAr> archive;

  private:
    QBuffer m_buffer;
    QString m_designator;
};

// Goes through a real file; the bytes are read before the temporary directory disappears with the
// function.
QByteArray SampleImage()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("sample.bin"));
    StoreSample(path, ObjArBin);
    return ReadFileBytes(path);
}

TEST(BinArchiveLayout, EmptyArchiveIsEightyBytes)
{
    const QByteArray file = StoreToBytes([](CKxObjAr &) {});
    // 16 bytes of header, 8 for the node count and one offset, and 56 for the root block.
    ASSERT_EQ(file.size(), 80);
    EXPECT_EQ(file.left(4), QByteArray("\xFF\xCC\xFF\xF0", 4));
    EXPECT_EQ(U32(file, 4), 80u);
    EXPECT_EQ(U32(file, 8), 0u);
    EXPECT_EQ(U32(file, 12), 0u);
    EXPECT_EQ(U32(file, 16), 1u); // N
    EXPECT_EQ(U32(file, 20), 8u); // root block offset
    const qsizetype root = BlockOf(file, 1);
    // A block starts with six words: its size, the parent's number, its own number, the child
    // count, the value count and the name length. The root's 56 bytes are these 24, the name with
    // its terminator (14 units, 28 bytes) and 4 bytes of padding up to a multiple of 8.
    EXPECT_EQ(U32(file, root), 56u);
    EXPECT_EQ(U32(file, root + 4), 0u);
    EXPECT_EQ(U32(file, root + 8), 1u);
    EXPECT_EQ(U32(file, root + 12), 0u);
    EXPECT_EQ(U32(file, root + 16), 0u);
    EXPECT_EQ(U32(file, root + 20), 13u);
    EXPECT_EQ(TextAt(file, root + 24), QStringLiteral("BIN_OBJ_STORE"));
    EXPECT_EQ(file.mid(root + 52, 4), QByteArray(4, '\0'));
}

TEST(BinArchiveLayout, IntegerValueDirectoryEntry)
{
    const QByteArray file = StoreToBytes([](CKxObjAr &ar) { ar.WriteInt(QStringLiteral("Count"), 3); });
    const qsizetype root = BlockOf(file, 1);
    // 24 bytes of block header, a 12-byte directory entry, 28 for the root's name, 12 for "Count"
    // with its terminator and 4 for the number make 80.
    EXPECT_EQ(U32(file, root), 80u);
    EXPECT_EQ(U32(file, root + 16), 1u);
    // An entry holds the name's offset, the data's offset and a kind word, here -1 for an integer.
    // Both offsets count from the start of the block: the name is at 24 + 12 + 28 = 64 and the
    // data at 64 + 12 = 76.
    EXPECT_EQ(U32(file, root + 24), 64u);
    EXPECT_EQ(U32(file, root + 28), 76u);
    EXPECT_EQ(qint32(U32(file, root + 32)), -1);
    EXPECT_EQ(TextAt(file, root + 64), QStringLiteral("Count"));
    EXPECT_EQ(U32(file, root + 76), 3u);
    EXPECT_EQ(file.size(), 16 + 8 + 80);
}

TEST(BinArchiveLayout, NodesAreNumberedInCreationOrder)
{
    const QByteArray file = StoreToBytes([](CKxObjAr &ar) {
        ar.EnterNode(QStringLiteral("A"));
        ar.LeaveNode();
        ar.EnterNode(QStringLiteral("B"));
        ar.EnterNode(QStringLiteral("C"));
        ar.LeaveNode();
        ar.LeaveNode();
    });
    // The root is 1, and A, B and C get 2, 3 and 4 as they are first entered.
    ASSERT_EQ(U32(file, 16), 4u);
    const qsizetype root = BlockOf(file, 1);
    EXPECT_EQ(U32(file, root + 12), 2u);
    // The child numbers follow the six header words, one word each, and lead back to the blocks
    // through the offset table.
    EXPECT_EQ(U32(file, root + 24), 2u);
    EXPECT_EQ(U32(file, root + 28), 3u);
    const qsizetype a = BlockOf(file, 2), b = BlockOf(file, 3), c = BlockOf(file, 4);
    EXPECT_EQ(TextAt(file, a + 24), QStringLiteral("A"));
    EXPECT_EQ(U32(file, a + 8), 2u);
    EXPECT_EQ(U32(file, b + 12), 1u);
    EXPECT_EQ(U32(file, b + 24), 4u);
    EXPECT_EQ(TextAt(file, c + 24), QStringLiteral("C"));
    EXPECT_EQ(U32(file, c + 4), 3u);
    EXPECT_EQ(U32(file, c + 8), 4u);
    // Blocks follow each other in node order, each a multiple of 8 long.
    EXPECT_EQ(a, root + qsizetype(U32(file, root)));
    EXPECT_EQ(U32(file, a) % 8, 0u);
    // The last block ends exactly where the file does, with nothing after it.
    EXPECT_EQ(c + qsizetype(U32(file, c)), file.size());
}

TEST(BinArchiveLayout, HeaderSizeMustMatchTheFile)
{
    QByteArray file = StoreToBytes([](CKxObjAr &ar) { ar.WriteInt(QStringLiteral("Count"), 3); });
    // Shows that the unchanged image loads, so the two refusals below come from the size word
    // alone, one byte too small and one too large.
    EXPECT_TRUE(LoadedImage(file).archive);
    PutU32(file, 4, quint32(file.size() - 1));
    EXPECT_FALSE(LoadedImage(file).archive);
    PutU32(file, 4, quint32(file.size() + 1));
    EXPECT_FALSE(LoadedImage(file).archive);
}

class BinArchiveKinds : public ::testing::Test {
  protected:
    void SetUp() override
    {
        const QByteArray file = StoreToBytes([](CKxObjAr &ar) {
            ar.WriteInt(QStringLiteral("Int"), 7);
            ar.WriteString(QStringLiteral("Text"), QStringLiteral("12"));
            ar.WriteFloat(QStringLiteral("Float"), 2.25);
        });
        loaded = std::make_unique<LoadedImage>(file);
        ASSERT_TRUE(loaded->archive);
        // The sink captures this fixture, so TearDown has to remove it before the fixture is
        // destroyed.
        SetDebugPrintSink([this](const QString &line) { diagnostics.append(line); });
    }
    void TearDown() override { SetDebugPrintSink({}); }

    CKxObjAr &Ar() { return *loaded->archive; }

    std::unique_ptr<LoadedImage> loaded;
    QStringList diagnostics;
};

TEST_F(BinArchiveKinds, ConversionsThatAreTaken)
{
    EXPECT_EQ(Ar().ReadFloat(QStringLiteral("Int"), 0), 7.0);
    EXPECT_EQ(Ar().ReadInt(QStringLiteral("Text"), 0), 12);
    EXPECT_EQ(Ar().ReadFloat(QStringLiteral("Text"), 0), 12.0);
    EXPECT_EQ(Ar().ReadFloat(QStringLiteral("Float"), 0), 2.25);
    EXPECT_EQ(Ar().ReadInt(QStringLiteral("Int"), 0), 7);
    // An integer read as a float and a numeric text read as a number count as normal reads and
    // print no diagnostic.
    EXPECT_TRUE(diagnostics.isEmpty());
}

TEST_F(BinArchiveKinds, KindMismatchGivesTheDefaultAndGoesOn)
{
    EXPECT_EQ(Ar().ReadString(QStringLiteral("Int"), QStringLiteral("def")), QStringLiteral("def"));
    EXPECT_EQ(Ar().ReadString(QStringLiteral("Float"), QStringLiteral("def")), QStringLiteral("def"));
    EXPECT_EQ(Ar().ReadInt(QStringLiteral("Float"), -3), -3);
    // One line for each of the three mismatches above. The archive stays usable after them, as the
    // next read shows.
    EXPECT_EQ(diagnostics, QStringList(3, QStringLiteral("false")));
    EXPECT_EQ(Ar().ReadString(QStringLiteral("Text"), QString()), QStringLiteral("12"));
}

TEST_F(BinArchiveKinds, ValuesFoundInAnyOrder)
{
    // Repeats and backward steps are intended. Int and Float are of another kind, so they give the
    // fallback "?" and Text gives "12"; none may come back empty.
    for (const char *name : {"Float", "Int", "Text", "Int", "Float", "Float"})
        EXPECT_NE(Ar().ReadString(QString::fromLatin1(name), QStringLiteral("?")), QString()) << name;
    EXPECT_EQ(Ar().ReadInt(QStringLiteral("Int"), 0), 7);
    // A search that finds nothing must not spoil the next one, so Int is read again after it.
    EXPECT_EQ(Ar().ReadInt(QStringLiteral("Missing"), 5), 5);
    EXPECT_EQ(Ar().ReadInt(QStringLiteral("Int"), 0), 7);
}

TEST(BinArchiveStream, UnregisteredOrBadDesignatorIsReported)
{
    for (const QString &designator : {QStringLiteral(":1A2B"), QStringLiteral(":xyz"), QStringLiteral(":")}) {
        // Cleared in each round, so that the message checked below comes from this call and not
        // from the previous designator.
        SetObjArLastError(QString());
        EXPECT_FALSE(OpenObjArLoad(designator, ObjArBin)) << designator.toStdString();
        EXPECT_FALSE(ObjArLastError().isEmpty());
        // A designator must not be treated as the path of a file that does not exist.
        EXPECT_FALSE(ObjArLastError().startsWith(QStringLiteral("FileNotExist")));
    }
}

// A damaged image, made from a valid one.
struct Defect {
    // Also becomes the name of the generated test, so it must be unique and made of letters and
    // digits.
    const char *name;
    std::function<void(QByteArray &)> apply;
};

// Sample layout: node 1 root (children 2 Setting, 3 Items), node 2 Setting (values: text, int), node 3 Items
// (value Count, children 4 and 5).
const std::vector<Defect> &Defects()
{
    static const std::vector<Defect> defects{
        {"Empty", [](QByteArray &f) { f.clear(); }},
        {"HeaderOnly",
         [](QByteArray &f) {
             f.truncate(16);
             // The size word is set to match the shortened image, so the refusal has to come from
             // the absent node count and not from the size check.
             PutU32(f, 4, 16);
         }},
        {"BadSignature", [](QByteArray &f) { f[0] = 0; }},
        {"SizeWordShort", [](QByteArray &f) { PutU32(f, 4, quint32(f.size() - 1)); }},
        {"ImageTooSmallForCount",
         [](QByteArray &f) {
             // Leaves just two of the four bytes of the node count.
             f.truncate(18);
             PutU32(f, 4, 18);
         }},
        {"NoNodes", [](QByteArray &f) { PutU32(f, 16, 0); }},
        {"NodeCountHuge", [](QByteArray &f) { PutU32(f, 16, 0x7FFFFFFF); }},
        {"NodeCountMax", [](QByteArray &f) { PutU32(f, 16, 0xFFFFFFFF); }},
        {"BlockOffsetPastEnd", [](QByteArray &f) { PutU32(f, 20, quint32(f.size())); }},
        {"BlockOffsetWraps", [](QByteArray &f) { PutU32(f, 24, 0xFFFFFFF0); }},
        {"BlockSizeBelowHeader", [](QByteArray &f) { PutU32(f, BlockOf(f, 2), 8); }},
        {"BlockSizePastEnd", [](QByteArray &f) { PutU32(f, BlockOf(f, 5), U32(f, BlockOf(f, 5)) + 8); }},
        {"BlockSizeHuge", [](QByteArray &f) { PutU32(f, BlockOf(f, 1), 0xFFFFFFFF); }},
        {"ChildCountHuge", [](QByteArray &f) { PutU32(f, BlockOf(f, 1) + 12, 0x40000000); }},
        {"ChildCountPastBlock", [](QByteArray &f) { PutU32(f, BlockOf(f, 1) + 12, U32(f, BlockOf(f, 1)) / 4); }},
        {"ValueCountHuge", [](QByteArray &f) { PutU32(f, BlockOf(f, 2) + 16, 0x15555556); }},
        {"NameLengthHuge", [](QByteArray &f) { PutU32(f, BlockOf(f, 2) + 20, 0x7FFFFFFF); }},
        {"ChildNumberZero", [](QByteArray &f) { PutU32(f, BlockOf(f, 1) + 24, 0); }},
        {"ChildNumberAboveCount", [](QByteArray &f) { PutU32(f, BlockOf(f, 3) + 28, 6); }},
        {"ParentNumberAboveCount", [](QByteArray &f) { PutU32(f, BlockOf(f, 4) + 4, 6); }},
        {"ValueNameOffsetPastBlock", [](QByteArray &f) { PutU32(f, BlockOf(f, 2) + 24, U32(f, BlockOf(f, 2))); }},
        {"ValueDataOffsetPastBlock", [](QByteArray &f) { PutU32(f, BlockOf(f, 2) + 24 + 12 + 4, 0xFFFFFFFE); }},
        {"IntegerDataAtBlockEnd", [](QByteArray &f) { PutU32(f, BlockOf(f, 2) + 36 + 4, U32(f, BlockOf(f, 2)) - 2); }},
        {"FloatTagOnShortData",
         [](QByteArray &f) {
             // Node 2 has no children, so its value entries start at 24 and the second one at 36,
             // with the data offset at 40 and the kind at 44. The entry is marked as a float, but
             // its data starts 4 bytes before the block's end, too few for an 8-byte double.
             const qsizetype b = BlockOf(f, 2);
             PutU32(f, b + 36 + 8, quint32(-2));
             PutU32(f, b + 36 + 4, U32(f, b) - 4);
         }},
        {"NodeNameUnterminated",
         [](QByteArray &f) {
             const qsizetype b = BlockOf(f, 5);
             // Fills the block from the end of its six header words, so no zero unit remains in it
             // to end a name.
             for (qsizetype i = b + 24; i < b + qsizetype(U32(f, b)); ++i)
                 f[i] = 'A';
         }},
        {"TextValueUnterminated",
         [](QByteArray &f) {
             const qsizetype b = BlockOf(f, 2);
             // The word at 28 is the data offset of the first value, the text. From there to the
             // block's end no zero unit is left.
             const qsizetype data = b + qsizetype(U32(f, b + 28));
             for (qsizetype i = data; i < b + qsizetype(U32(f, b)); ++i)
                 f[i] = 'A';
         }},
        {"ValueNameUnterminated",
         [](QByteArray &f) {
             const qsizetype b = BlockOf(f, 2);
             // The second value's name would start at the last byte of the block, where not even
             // one UTF-16 unit fits.
             PutU32(f, b + 36, U32(f, b) - 1);
         }},
    };
    return defects;
}

class DamagedBinary : public ::testing::TestWithParam<Defect> {};

TEST_P(DamagedBinary, OpenerRefusesIt)
{
    QByteArray file = SampleImage();
    // The sample must load undamaged, or a refusal below would prove nothing about the defect.
    ASSERT_TRUE(LoadedImage(file).archive);
    GetParam().apply(file);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("damaged.dat"));
    WriteFileBytes(path, file);
    // Checked by two routes: from a file with the format left to the opener, and from a stream
    // with the binary format named.
    EXPECT_FALSE(OpenObjArLoad(path, ObjArAuto));
    EXPECT_FALSE(LoadedImage(file).archive);
}

INSTANTIATE_TEST_SUITE_P(Defects, DamagedBinary, ::testing::ValuesIn(Defects()),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(DamagedBinaryImage, EveryTruncationIsRefused)
{
    const QByteArray full = SampleImage();
    for (qsizetype length = 0; length < full.size(); ++length) {
        QByteArray file = full.left(length);
        // The size word is adjusted to the cut length, so each cut from 8 bytes on gets past a
        // plain size comparison and must be caught by the deeper checks. Shorter images do not
        // hold that word whole.
        if (length >= 8)
            PutU32(file, 4, quint32(length));
        EXPECT_FALSE(LoadedImage(file).archive) << length;
    }
}

// Walks what an item loader would read; must stay inside the image whatever it holds. A damaged parent number
// may lead elsewhere, so entering and leaving may throw.
void ReadAll(CKxObjAr &ar, int depth)
{
    // Each value is read as all four kinds, so most reads meet a kind they do not match.
    for (const QString &value : ar.ValueNames()) {
        ar.ReadString(value, QString());
        ar.ReadInt(value, 0);
        ar.ReadFloat(value, 0);
        ar.ReadBinary(value);
    }
    // The depth limit ends the walk even when a damaged child number leads back to a node further
    // up.
    if (depth == 0)
        return;
    for (const QString &child : ar.ChildNames()) {
        ar.EnterNode(child);
        ReadAll(ar, depth - 1);
        ar.LeaveNode();
    }
}

TEST(DamagedBinaryImage, EveryCorruptByteIsSafe)
{
    // Mismatched reads print diagnostics, which would flood the output over this many images.
    SetDebugPrintSink([](const QString &) {});
    const QByteArray full = SampleImage();
    for (qsizetype at = 0; at < full.size(); ++at) {
        // Each byte is replaced by four values in turn, always in a fresh copy, so an image
        // differs from the sample in one byte at most.
        for (char value : {'\0', '\x01', '\x7F', '\xFF'}) {
            QByteArray file = full;
            file[at] = value;
            LoadedImage loaded(file);
            // Both outcomes are accepted, a refusal or an archive that can be walked. There is no
            // expectation to fail: the test passes when the loop runs to its end without a crash
            // or an exception other than ObjStoreError.
            if (!loaded.archive)
                continue;
            try {
                ReadAll(*loaded.archive, 4);
            } catch (const ObjStoreError &) {
            }
        }
    }
    SetDebugPrintSink({});
}

} // namespace
