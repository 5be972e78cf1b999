/*
 * Exercises the item list and its data file: adding, moving, finding and removing items, then
 * saving, loading and refusing files that cannot be read. Each test works in a temporary folder of
 * its own, which holds the data file, the configuration and copies of damaged files. Round trips
 * save with one manager and load with another, so a value can only arrive by way of the disk. For
 * damaged files the order counts: the load notes where a copy will go, and the first save after it
 * makes the copy.
 */
#include "items/ItemManager.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <sys/stat.h>

#include <functional>

#include <gtest/gtest.h>

namespace {

class ItemManagerTest : public ::testing::Test {
  protected:
    QString DataPath() const { return dir.filePath(DataFileName); }

    // The caller owns the item until it moves it into a manager with Add.
    std::unique_ptr<TpcItem> NamedItem(const QString &name)
    {
        auto item = std::make_unique<TpcItem>();
        item->Name = name;
        return item;
    }

    // Stays below Count, so Item gives no null here. Comparing the whole list checks order and
    // length at once.
    QStringList Names(const TpcMgr &mgr) const
    {
        QStringList names;
        for (qint32 i = 0; i < mgr.Count(); ++i)
            names << mgr.Item(i)->Name;
        return names;
    }

    void Fill(TpcMgr &mgr, const QStringList &names)
    {
        for (const QString &name : names)
            mgr.Add(NamedItem(name));
    }

    // A failed ASSERT leaves only this helper, not the test that called it. The file is closed
    // when the helper returns, so a load right after it sees all the bytes.
    void WriteFile(const QString &path, const QByteArray &bytes)
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }

    // A file that cannot be opened reads as empty, the same as an empty file.
    QByteArray ReadFile(const QString &path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    // Must stay above mgr, which is built from its path; members are initialised in the order they
    // are declared.
    QTemporaryDir dir;
    TpcMgr mgr{dir.path()};
};

TEST_F(ItemManagerTest, ItemAccessOutsideTheListIsNull)
{
    Fill(mgr, {"A"});
    EXPECT_EQ(mgr.Count(), 1);
    EXPECT_NE(mgr.Item(0), nullptr);
    EXPECT_EQ(mgr.Item(-1), nullptr);
    EXPECT_EQ(mgr.Item(1), nullptr);
}

TEST_F(ItemManagerTest, MoveToFront)
{
    // Moving index 2 of A B C D puts C first, shifts A and B back by one and leaves D in place.
    // Index 5 in a list of two is out of range and changes nothing.
    const struct {
        QStringList before;
        qint32 index;
        QStringList after;
    } cases[] = {
        {{"A", "B", "C", "D"}, 2, {"C", "A", "B", "D"}},
        {{"A", "B", "C", "D"}, 3, {"D", "A", "B", "C"}},
        {{"A", "B", "C", "D"}, 0, {"A", "B", "C", "D"}},
        {{"A"}, 0, {"A"}},
        {{"A", "B"}, 5, {"A", "B"}},
    };
    // A new list for each case, because Fill appends to what is already there.
    for (const auto &c : cases) {
        TpcMgr list(dir.path());
        Fill(list, c.before);
        list.MoveToFront(c.index);
        EXPECT_EQ(Names(list), c.after) << c.index;
    }
}

TEST_F(ItemManagerTest, RemovedItemStaysUsable)
{
    Fill(mgr, {"A", "B", "C"});
    // Taken before the removal, since index 1 gives C afterwards. Remove must take the item off
    // the list without destroying it, or the read below would touch freed memory.
    TpcItem *shown = mgr.Item(1);
    mgr.Remove(1);
    EXPECT_EQ(Names(mgr), QStringList({"A", "C"}));
    EXPECT_EQ(shown->Name, QStringLiteral("B")); // a window showing it may still read it
}

TEST_F(ItemManagerTest, FindByNameIgnoresCaseButNotLength)
{
    Fill(mgr, {"Line One", "Straße", "车间"});
    // Case is ignored, but the whole name has to match: "Line" is only a prefix, and the leading
    // blank in " Line One" is not trimmed away.
    EXPECT_EQ(mgr.FindByName(QStringLiteral("line ONE")), mgr.Item(0));
    EXPECT_EQ(mgr.FindByName(QStringLiteral("straße")), mgr.Item(1));
    EXPECT_EQ(mgr.FindByName(QStringLiteral("车间")), mgr.Item(2));
    EXPECT_EQ(mgr.FindByName(QStringLiteral("Line")), nullptr);
    EXPECT_EQ(mgr.FindByName(QStringLiteral(" Line One")), nullptr);
}

class ItemManagerFormatTest : public ItemManagerTest, public ::testing::WithParamInterface<ObjArMode> {};

TEST_P(ItemManagerFormatTest, SaveAndLoadRoundTrip)
{
    mgr.SysSetting.UseCustServer = true;
    mgr.SysSetting.ManagerPass = QStringLiteral("m");
    Fill(mgr, {"A", "车间", "C"});
    mgr.Item(1)->RegPass = QStringLiteral("密码");
    mgr.Item(2)->Type = ItemTypeDevice;
    // Only the save is given the format; the load below has to find it out from the file.
    ASSERT_TRUE(mgr.Save(DataPath(), GetParam()));

    TpcMgr loaded(dir.path());
    ASSERT_TRUE(loaded.Load(DataPath()));
    EXPECT_EQ(loaded.DataPath, DataPath());
    EXPECT_EQ(Names(loaded), QStringList({"A", "车间", "C"}));
    EXPECT_EQ(loaded.Item(1)->RegPass, QStringLiteral("密码"));
    EXPECT_EQ(loaded.Item(2)->Type, ItemTypeDevice);
    EXPECT_TRUE(loaded.SysSetting.UseCustServer);
    EXPECT_EQ(loaded.SysSetting.ManagerPass, QStringLiteral("m"));
}

TEST_P(ItemManagerFormatTest, EmptyListSavesCountZero)
{
    ASSERT_TRUE(mgr.Save(DataPath(), GetParam()));
    // Opens the archive directly to see the nodes as stored, which a load through the manager
    // would not show.
    auto ar = OpenObjArLoad(DataPath(), ObjArAuto);
    ASSERT_TRUE(ar);
    EXPECT_EQ(ar->ChildNames(), QStringList({"Setting", "Items"}));
    ar->EnterNode(QStringLiteral("Items"));
    // The default of -1 tells a missing Count from a stored zero.
    EXPECT_EQ(ar->ReadInt(QStringLiteral("Count"), -1), 0);
    EXPECT_TRUE(ar->ChildNames().isEmpty());
    ar->LeaveNode();
    ar->Close();

    TpcMgr loaded(dir.path());
    EXPECT_TRUE(loaded.Load(DataPath()));
    EXPECT_EQ(loaded.Count(), 0);
}

// Runs each test of the suite once per format. The returned text ends the test's name, as in
// SaveAndLoadRoundTrip/Xml.
INSTANTIATE_TEST_SUITE_P(BothFormats, ItemManagerFormatTest, ::testing::Values(ObjArXML, ObjArBin),
                         [](const auto &info) { return info.param == ObjArXML ? "Xml" : "Bin"; });

TEST_F(ItemManagerTest, SaveWithoutPathWritesXmlToDataPath)
{
    Fill(mgr, {"A"});
    mgr.DataPath = DataPath();
    // An empty path stands for DataPath, and ObjArAuto picks XML when saving.
    ASSERT_TRUE(mgr.Save(QString(), ObjArAuto));
    const QByteArray bytes = ReadFile(DataPath());
    // Skips the two bytes of the byte order mark and halves the rest, as a UTF-16 unit takes two
    // bytes: 202 bytes give 100 units.
    const QString text =
        QString::fromUtf16(reinterpret_cast<const char16_t *>(bytes.constData() + 2), (bytes.size() - 2) / 2);
    EXPECT_TRUE(text.contains(QStringLiteral("encoding=\"UTF-16\""))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("<Items Count=\"1\">"))) << text.toStdString();
}

TEST_F(ItemManagerTest, DataFileIsPrivateToItsOwner)
{
    Fill(mgr, {"A"});
    ASSERT_TRUE(mgr.Save(DataPath(), ObjArAuto));
    struct stat st {};
    ASSERT_EQ(stat(DataPath().toLocal8Bit().constData(), &st), 0);
    // The mask drops the file type and keeps the permission bits; the owner may read and write,
    // group and others nothing.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(ItemManagerTest, FailedSaveLeavesOldFileAndAnswersFalse)
{
    Fill(mgr, {"A"});
    ASSERT_TRUE(mgr.Save(DataPath(), ObjArAuto));
    const QByteArray before = ReadFile(DataPath());
    // Makes the list differ from the file, so a save that touched the old file would show in the
    // comparison below.
    mgr.Add(NamedItem(QStringLiteral("B")));

    // A folder in place of the data file's folder cannot be written, even by root.
    const QString blocked = dir.filePath(QStringLiteral("not-a-folder"));
    WriteFile(blocked, "x");
    EXPECT_FALSE(mgr.Save(blocked + QStringLiteral("/QuvDesk.dat"), ObjArAuto));
    EXPECT_EQ(ReadFile(DataPath()), before);
    // The failed save must not cost the list in memory anything either.
    EXPECT_EQ(mgr.Count(), 2);
}

TEST_F(ItemManagerTest, SaveAndRefreshWritesDataPathAndTellsTheWindow)
{
    // SaveAndRefresh takes no path, so it depends on the DataPath that even this failed load has
    // set.
    ASSERT_FALSE(mgr.Load(DataPath())); // no file yet; DataPath is set all the same
    std::vector<TSaveOutcome> calls;
    mgr.ListChanged = [&](TSaveOutcome outcome) { calls.push_back(outcome); };
    Fill(mgr, {"A", "B"});
    mgr.SaveAndRefresh();
    TpcMgr reloaded(dir.path());
    ASSERT_TRUE(reloaded.Load(DataPath()));
    EXPECT_EQ(Names(reloaded), (QStringList{"A", "B"}));

    const QString blocked = dir.filePath(QStringLiteral("not-a-folder"));
    WriteFile(blocked, "x");
    // The path now leads through a plain file, so the second save has to fail.
    mgr.DataPath = blocked + QStringLiteral("/QuvDesk.dat");
    mgr.SaveAndRefresh();
    // One call for each refresh, in order: a failed save is reported to the window too, with the
    // reason left in LastError.
    EXPECT_EQ(calls, (std::vector<TSaveOutcome>{TSaveOutcome::Saved, TSaveOutcome::Failed}));
    EXPECT_FALSE(mgr.LastError.isEmpty());
}

// Data files written by hand, as other programs or older versions leave them.
struct LoadCase {
    // Becomes part of the test's name, so it must be unique and made of letters, digits or
    // underscores.
    const char *name;
    const char *xml;
    bool loads;
    // Checked after failed loads too, where it is 0.
    int count;
};

class ItemManagerLoadTest : public ItemManagerTest, public ::testing::WithParamInterface<LoadCase> {};

TEST_P(ItemManagerLoadTest, LoadsAsExpected)
{
    WriteFile(DataPath(), GetParam().xml);
    EXPECT_EQ(mgr.Load(DataPath()), GetParam().loads);
    // The manager starts out empty, so a count of 0 after a refusal shows that no half-read items
    // stay behind.
    EXPECT_EQ(mgr.Count(), GetParam().count);
}

// Count decides how many items there are, not the number of nodes: Count 2 with only I0 gives two
// items. A missing Count is read as 0, but a negative one fails the load. 2000000000 still fits a
// 32-bit integer, so it must be refused for being more than the file can hold, not for
// overflowing.
INSTANTIATE_TEST_SUITE_P(
    Files, ItemManagerLoadTest,
    ::testing::Values(LoadCase{"CountBeyondNodes", R"(<X><Items Count="2"><I0 Name="a" Type="3"/></Items></X>)", true,
                               2},
                      LoadCase{"WithoutSetting", R"(<X><Items Count="1"><I0 Name="a"/></Items></X>)", true, 1},
                      LoadCase{"CountZero", R"(<X><Setting/><Items Count="0"/></X>)", true, 0},
                      LoadCase{"CountMissing", R"(<X><Items/></X>)", true, 0},
                      LoadCase{"NegativeCount", R"(<X><Items Count="-1"/></X>)", false, 0},
                      LoadCase{"CountTheFileCannotHold", R"(<X><Items Count="2000000000"/></X>)", false, 0},
                      LoadCase{"WithoutItems", R"(<X><Setting/></X>)", false, 0},
                      LoadCase{"NotXml", "this is no archive", false, 0},
                      LoadCase{"Truncated", R"(<X><Items Count="1"><I0 Name=")", false, 0}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(ItemManagerTest, SecondItemOfShortFileIsEmpty)
{
    WriteFile(DataPath(), R"(<X><Items Count="2"><I0 Name="a" Type="3"/></Items></X>)");
    ASSERT_TRUE(mgr.Load(DataPath()));
    EXPECT_EQ(mgr.Item(0)->Type, ItemTypeLumiface);
    // There is no I1 node, so the second item keeps an empty name and a type that has no text of
    // its own.
    EXPECT_EQ(mgr.Item(1)->Name, QString());
    EXPECT_EQ(TypeText(*mgr.Item(1)), QStringLiteral("#ERROR"));
}

TEST_F(ItemManagerTest, MissingDataFileStillReadsConfiguration)
{
    WriteFile(dir.filePath(ConfigFileName), "DevMode=1\n");
    // The load answers for the data file alone; the configuration in the same folder is read even
    // when that file is missing.
    EXPECT_FALSE(mgr.Load(DataPath()));
    EXPECT_EQ(mgr.Count(), 0);
    EXPECT_EQ(mgr.Config.CfgDevMode, 1);
}

TEST_F(ItemManagerTest, MissingConfigurationKeepsFlags)
{
    // A missing file gives false and leaves the flags as they were. The keys in the file lack the
    // Cfg that the members start with, and lines may end in CR LF.
    EXPECT_FALSE(mgr.LoadCfg(dir.filePath(ConfigFileName)));
    EXPECT_EQ(mgr.Config.CfgLogResize, 0);
    WriteFile(dir.filePath(ConfigFileName), "LogResize=1\r\nForceScaleMode=2\r\n");
    EXPECT_TRUE(mgr.LoadCfg(dir.filePath(ConfigFileName)));
    EXPECT_EQ(mgr.Config.CfgLogResize, 1);
    EXPECT_EQ(mgr.Config.CfgForceScaleMode, 2);
}

} // namespace

namespace {

struct DamageCase {
    const char *Name;
    // Gets the bytes of a good file and returns those to write in its place; it may ignore its
    // argument.
    std::function<QByteArray(const QByteArray &intact)> Damage;
};

class DamagedDataFile : public ::testing::TestWithParam<DamageCase> {
  protected:
    // Saves three items, replaces the file with its damaged form and returns the bytes written, so
    // that a test can compare the kept copy with them.
    QByteArray WriteDamaged()
    {
        TpcMgr writer(dir.path());
        for (const char *name : {"A", "B", "C"}) {
            auto item = std::make_unique<TpcItem>();
            item->Name = QString::fromLatin1(name);
            writer.Add(std::move(item));
        }
        // EXPECT and not ASSERT, because a fatal assertion needs a function that returns void.
        EXPECT_TRUE(writer.Save(path, ObjArXML));
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::ReadOnly));
        const QByteArray damaged = GetParam().Damage(file.readAll());
        // QFile refuses to open a file that is still open, so it is closed before it is opened for
        // writing.
        file.close();
        EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(damaged);
        return damaged;
    }

    static QByteArray Read(const QString &at)
    {
        QFile file(at);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    QTemporaryDir dir;
    // Built from dir, so it has to be declared after it.
    QString path = dir.filePath(DataFileName);
};

TEST_P(DamagedDataFile, IsKeptAsideBeforeTheFirstSaveOverIt)
{
    const QByteArray damaged = WriteDamaged();
    TpcMgr mgr(dir.path());
    EXPECT_FALSE(mgr.Load(path));
    EXPECT_EQ(mgr.Count(), 0);
    // The load only chooses the name of the copy; the file appears with the first save.
    EXPECT_EQ(mgr.DamagedCopyPath, path + QStringLiteral(".damaged"));
    EXPECT_FALSE(QFile::exists(mgr.DamagedCopyPath)); // nothing is written before a save
    auto item = std::make_unique<TpcItem>();
    item->Name = QStringLiteral("New");
    mgr.Add(std::move(item));
    // The empty path means the one given to Load, although that load failed.
    ASSERT_TRUE(mgr.Save(QString(), ObjArXML)) << mgr.LastError.toStdString();
    EXPECT_EQ(Read(mgr.DamagedCopyPath), damaged);
    ASSERT_TRUE(mgr.Save(QString(), ObjArXML)); // once only
    EXPECT_FALSE(QFile::exists(path + QStringLiteral(".damaged.1")));
}

TEST_P(DamagedDataFile, AnEarlierCopyIsNotOverwritten)
{
    WriteDamaged();
    // Takes the first name, so the load has to move on to ".damaged.1"; the copy kept from before
    // must survive.
    QFile earlier(path + QStringLiteral(".damaged"));
    ASSERT_TRUE(earlier.open(QIODevice::WriteOnly));
    earlier.write("earlier");
    earlier.close();
    TpcMgr mgr(dir.path());
    EXPECT_FALSE(mgr.Load(path));
    EXPECT_EQ(mgr.DamagedCopyPath, path + QStringLiteral(".damaged.1"));
    ASSERT_TRUE(mgr.Save(QString(), ObjArXML));
    EXPECT_EQ(Read(path + QStringLiteral(".damaged")), "earlier");
    EXPECT_TRUE(QFile::exists(path + QStringLiteral(".damaged.1")));
}

// chopped(4) removes two UTF-16 characters of two bytes each, so the end of the XML is lost. The
// second case is complete XML whose declared encoding is the obstacle; its byte B1 cannot start a
// UTF-8 character, so the name does not decode as UTF-8 either.
INSTANTIATE_TEST_SUITE_P(
    Damages, DamagedDataFile,
    ::testing::Values(DamageCase{"LastTwoCharactersMissing",
                                 [](const QByteArray &intact) { return intact.chopped(4); }},
                      DamageCase{"ForeignEncodingDeclared",
                                 [](const QByteArray &) {
                                     return QByteArray("<?xml version=\"1.0\" encoding=\"GBK\"?><XML_OBJ_STORE>"
                                                       "<Setting/><Items Count=\"1\"><I0 Name=\"\xb1\xc3\"/></Items>"
                                                       "</XML_OBJ_STORE>");
                                 }}),
    [](const auto &info) { return std::string(info.param.Name); });

TEST(DataFileLoad, ItemsInAnyOrderLoad)
{
    QTemporaryDir dir;
    for (ObjArMode mode : {ObjArXML, ObjArBin}) {
        const QString path = dir.filePath(DataFileName);
        {
            auto ar = OpenObjArStore(path, mode);
            ar->EnterNode(QStringLiteral("Items"));
            ar->WriteInt(QStringLiteral("Count"), 50);
            // Writes the nodes out of order, starting with I43, I36 and I29. As 7 and 50 share no
            // factor, each number from 0 to 49 comes up exactly once.
            for (int i = 49; i >= 0; --i) {
                ar->EnterNode(QStringLiteral("I%1").arg((i * 7) % 50));
                ar->WriteString(QStringLiteral("Name"), QStringLiteral("item %1").arg((i * 7) % 50));
                ar->LeaveNode();
            }
            ar->LeaveNode();
            // The archive is closed before the manager opens the same path.
            ar->Close();
        }
        TpcMgr mgr(dir.path());
        ASSERT_TRUE(mgr.Load(path)) << mgr.LastError.toStdString();
        ASSERT_EQ(mgr.Count(), 50);
        // The item's place comes from the number in the node's name, not from the node's position
        // in the file.
        for (int i = 0; i < 50; ++i)
            EXPECT_EQ(mgr.Item(i)->Name, QStringLiteral("item %1").arg(i));
    }
}

} // namespace
