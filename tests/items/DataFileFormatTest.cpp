// The data file's bytes are a format other programs and older versions read: a list saved today must give the
// very bytes of the files in data/, and those files must load into the same list.
#include "ItemFieldCheck.h"
#include "items/ItemManager.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

struct FormatCase {
    ObjArMode mode;
    const char *goldenFile;
};

class DataFileFormatTest : public ::testing::TestWithParam<FormatCase> {
  protected:
    // The file's bytes; none when it cannot be read.
    static QByteArray ReadBytes(const QString &path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    static QString GoldenPath() { return QStringLiteral(QUV_TEST_DATA_DIR "/") + GetParam().goldenFile; }

    QTemporaryDir dir;
};

// Every stored field of both kinds of record set, in texts that need more than one byte, beside a record of defaults.
void FillSample(TpcMgr &mgr)
{
    mgr.SysSetting.ManagerPass = QStringLiteral("管理员");
    mgr.SysSetting.CustAppName = QStringLiteral("二号车间");
    mgr.SysSetting.UseLastDef = true;
    mgr.SysSetting.UseCustServer = true;
    mgr.SysSetting.ExitPin = QStringLiteral("pin$hash");
    auto full = std::make_unique<TpcItem>();
    full->Name = QStringLiteral("压缩机 & <站>");
    full->RegName = QStringLiteral("车间HMI");
    full->RegPass = QStringLiteral("密码123");
    full->Type = ItemTypeLumiface;
    full->AutoKeepLog = true;
    full->AutoFullScreen = true;
    full->SwitchFullScreen = true;
    full->UseZoom = true;
    full->AppPass = QStringLiteral("app\"pass");
    full->CustGUIServer = QStringLiteral("http://127.0.0.1:8080");
    full->CustQuvServer = QStringLiteral("https://q.example:7443");
    full->CustGroupServer = QStringLiteral("https://g.example:443");
    mgr.Add(std::move(full));
    auto plain = std::make_unique<TpcItem>();
    plain->Name = QStringLiteral("设备0815");
    plain->RegName = QStringLiteral("0815");
    plain->Type = ItemTypeDevice;
    mgr.Add(std::move(plain));
}

TEST_P(DataFileFormatTest, SavingGivesTheBytesOfTheFormat)
{
    TpcMgr mgr(dir.path());
    FillSample(mgr);
    const QString path = dir.filePath(DataFileName);
    ASSERT_TRUE(mgr.Save(path, GetParam().mode)) << mgr.LastError.toStdString();
    if (ReadBytes(path) != ReadBytes(GoldenPath())) {
        const QString kept = QStringLiteral(QUV_BINARY_DIR "/") + GetParam().goldenFile;
        QFile::remove(kept);
        QFile::copy(path, kept);
        FAIL() << "the saved file is not " << GoldenPath().toStdString() << "; kept as " << kept.toStdString();
    }
}

TEST_P(DataFileFormatTest, TheFormatLoadsIntoTheList)
{
    TpcMgr expected(dir.path());
    FillSample(expected);
    const QString path = dir.filePath(DataFileName);
    ASSERT_TRUE(QFile::copy(GoldenPath(), path));
    TpcMgr mgr(dir.path());
    ASSERT_TRUE(mgr.Load(path)) << mgr.LastError.toStdString();
    EXPECT_EQ(mgr.SysSetting.ManagerPass, expected.SysSetting.ManagerPass);
    EXPECT_EQ(mgr.SysSetting.CustAppName, expected.SysSetting.CustAppName);
    EXPECT_EQ(mgr.SysSetting.UseLastDef, expected.SysSetting.UseLastDef);
    EXPECT_EQ(mgr.SysSetting.UseCustServer, expected.SysSetting.UseCustServer);
    EXPECT_EQ(mgr.SysSetting.ExitPin, expected.SysSetting.ExitPin);
    ASSERT_EQ(mgr.Count(), expected.Count());
    for (qint32 i = 0; i < mgr.Count(); ++i)
        ExpectSameStoredFields(*mgr.Item(i), *expected.Item(i));
}

INSTANTIATE_TEST_SUITE_P(BothFormats, DataFileFormatTest,
                         ::testing::Values(FormatCase{ObjArXML, "QuvDesk-xml.dat"},
                                           FormatCase{ObjArBin, "QuvDesk-bin.dat"}),
                         [](const auto &info) { return info.param.mode == ObjArXML ? "Xml" : "Bin"; });

} // namespace
