// A save that cannot complete leaves the previous file exactly as it was.
#include "TestSupport.h"
#include "objstore/StreamRegistry.h"

#include <QDir>

#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Makes saves fail in different ways and checks that an ObjStoreError comes out; other tests let a
// save succeed over an existing file and look at its permissions and owner. The fixture stores a
// small sample in the format under test and keeps its bytes for comparison, and the tests then
// save a much larger archive to that path or below it. Failures that need lowered rights or a
// process-wide limit run in a death-test child, which answers through its exit code.
constexpr uid_t nobodyId = 65534;

// Writes an archive much larger than the sample.
void StoreLarge(const QString &path, int mode)
{
    auto ar = OpenObjArStore(path, mode);
    ar->EnterNode(QStringLiteral("Items"));
    // 2000 values of 40 characters make at least 80000 characters, far above the 4096-byte limit
    // used below.
    for (int i = 0; i < 2000; ++i)
        ar->WriteString(QStringLiteral("V%1").arg(i), QString(40, QLatin1Char('x')));
    ar->LeaveNode();
    ar->Close();
}

// Exit code of the forked child: 0 when the save threw ObjStoreError.
[[noreturn]] void ExitWithSaveOutcome(const QString &path, int mode)
{
    try {
        StoreLarge(path, mode);
    } catch (const ObjStoreError &error) {
        // 0 is a failure with a message and 2 one without; 1 means the save went through, and 3
        // that the child could not be set up.
        std::_Exit(error.Message().isEmpty() ? 2 : 0);
    }
    std::_Exit(1);
}

// Root passes permission checks: drop to an unprivileged user first (in the forked child only).
[[noreturn]] void SaveAsUnprivilegedUser(const QString &path, int mode)
{
    if (geteuid() == 0 && (setgid(nobodyId) != 0 || setuid(nobodyId) != 0))
        std::_Exit(3);
    ExitWithSaveOutcome(path, mode);
}

// A file size limit makes the write fail after its first bytes, as a full disk would.
[[noreturn]] void SaveWithFileSizeLimit(const QString &path, int mode)
{
    // The default action of SIGXFSZ ends the process; with the signal ignored, write fails with
    // EFBIG and the save can report it.
    std::signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{4096, 4096};
    if (setrlimit(RLIMIT_FSIZE, &limit) != 0)
        std::_Exit(3);
    ExitWithSaveOutcome(path, mode);
}

class FailedSave : public ::testing::TestWithParam<int> {
  protected:
    void SetUp() override
    {
        GTEST_FLAG_SET(death_test_style, "threadsafe");
        path = dir.filePath(QStringLiteral("QuvDesk.dat"));
        StoreSample(path, GetParam());
        original = ReadFileBytes(path);
        ASSERT_FALSE(original.isEmpty());
    }

    void ExpectOriginalIntact() const
    {
        EXPECT_EQ(ReadFileBytes(path), original);
        // Equal bytes are not enough: the listing includes hidden files, so a temporary file left
        // beside the data file is caught as well.
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("QuvDesk.dat")});
    }

    QTemporaryDir dir;
    QString path;
    QByteArray original;
};

TEST_P(FailedSave, IntoAReadOnlyFolder)
{
    // Others keep read and execute, so the unprivileged account can enter the folder but cannot
    // create a file in it.
    ASSERT_TRUE(QFile::setPermissions(dir.path(), QFileDevice::ReadOwner | QFileDevice::ExeOwner |
                                                      QFileDevice::ReadOther | QFileDevice::ExeOther));
    const QString target = path;
    const int mode = GetParam();
    EXPECT_EXIT(SaveAsUnprivilegedUser(target, mode), ::testing::ExitedWithCode(0), "");
    QFile::setPermissions(dir.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    ExpectOriginalIntact();
}

TEST_P(FailedSave, HalfWayThroughTheWrite)
{
    const QString target = path;
    const int mode = GetParam();
    EXPECT_EXIT(SaveWithFileSizeLimit(target, mode), ::testing::ExitedWithCode(0), "");
    ExpectOriginalIntact();
}

TEST_P(FailedSave, WhenThePathIsBelowARegularFile)
{
    // A regular file cannot serve as a folder, not even for root, so this case needs no child
    // process.
    EXPECT_THROW(StoreLarge(path + QStringLiteral("/inner.dat"), GetParam()), ObjStoreError);
    ExpectOriginalIntact();
}

TEST_P(FailedSave, ExistingPermissionsAreKept)
{
    const auto shared = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup;
    ASSERT_TRUE(QFile::setPermissions(path, shared));
    StoreLarge(path, GetParam());
    EXPECT_NE(ReadFileBytes(path), original);
    // QFile reports the current user's rights beside the owner's, so those two flags are masked
    // out before comparing.
    EXPECT_EQ(QFile::permissions(path) & ~(QFileDevice::ReadUser | QFileDevice::WriteUser), shared);
}

TEST_P(FailedSave, OthersLoseAccessToAnExistingFile)
{
    const auto everyone = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup |
                          QFileDevice::ReadOther | QFileDevice::WriteOther;
    ASSERT_TRUE(QFile::setPermissions(path, everyone));
    StoreLarge(path, GetParam());
    // Mode 0646 becomes 0640: owner and group keep their bits, and those of others are dropped.
    EXPECT_EQ(QFile::permissions(path) & ~(QFileDevice::ReadUser | QFileDevice::WriteUser),
              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup);
}

TEST_P(FailedSave, ExistingOwnerAndGroupAreKept)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "only root can give a file to another account";
    ASSERT_EQ(::chown(QFile::encodeName(path).constData(), nobodyId, nobodyId), 0);
    // Root runs this save, so a newly created file would belong to root unless the old owner is
    // carried over.
    StoreLarge(path, GetParam());
    struct stat saved {};
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &saved), 0);
    EXPECT_EQ(saved.st_uid, nobodyId);
    EXPECT_EQ(saved.st_gid, nobodyId);
}

INSTANTIATE_TEST_SUITE_P(Formats, FailedSave, ::testing::Values(int(ObjArXML), int(ObjArBin)),
                         [](const auto &info) { return info.param == ObjArXML ? "Xml" : "Bin"; });

// A stream that accepts a few bytes and then fails.
class FailingDevice : public QIODevice {
  public:
    FailingDevice() { open(QIODevice::WriteOnly); }

  protected:
    qint64 readData(char *, qint64) override { return -1; }
    qint64 writeData(const char *, qint64 size) override
    {
        // At most 10 bytes are taken in total: two writes of 8 take 8 and then 2, and the next one
        // returns -1.
        const qint64 taken = qMin<qint64>(size, 10 - written);
        written += taken;
        return taken > 0 ? taken : -1;
    }

  private:
    qint64 written = 0;
};

TEST(FailedStreamSave, WriteFailureThrows)
{
    FailingDevice device;
    const QString designator = RegisterObjArStream(&device);
    auto ar = OpenObjArStore(designator, ObjArBin);
    ar->WriteInt(QStringLiteral("Count"), 1);
    EXPECT_THROW(ar->Close(), ObjStoreError);
    UnregisterObjArStream(designator);
}

} // namespace
