// The item manager and a data file that other programs change: the lock, the re-read under it, and the
// manager's view of another program's change.
#include "items/ItemManager.h"
#include "objstore/FileLock.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>

namespace {

// Two managers on one file stand for two programs: mgr is the one under test, other changes the
// file behind its back. They share nothing but the file and its lock.
class DataFileSharingTest : public ::testing::Test {
  protected:
    void SetUp() override
    {
        // The tests that hold the lock make writers wait in vain, so a short wait keeps them
        // quick.
        mgr.LockWaitMs = 50;
        other.LockWaitMs = 50;
    }

    QString DataPath() const { return dir.filePath(DataFileName); }

    static std::unique_ptr<TpcItem> NamedItem(const QString &name)
    {
        auto item = std::make_unique<TpcItem>();
        item->Name = name;
        item->RegName = name.toLower();
        item->RegPass = QStringLiteral("pw");
        item->Type = ItemTypeLumiface;
        return item;
    }

    // Names in list order, so comparing them checks the order and the number of items as well.
    static QStringList Names(const TpcMgr &list)
    {
        QStringList names;
        for (qint32 i = 0; i < list.Count(); ++i)
            names << list.Item(i)->Name;
        return names;
    }

    // What another program does: read the file, change it, save it, all under the lock.
    void OtherProgramChanges(const TListChange &change)
    {
        ASSERT_TRUE(other.ChangeFile(DataPath(), true, change)) << other.LastError.toStdString();
    }

    void OtherProgramAdds(const QString &name)
    {
        // The empty string returned means that the change is accepted; any other text refuses it
        // and becomes LastError.
        OtherProgramChanges([&](TpcMgr &current) {
            current.Add(NamedItem(name));
            return QString();
        });
    }

    QByteArray Bytes() const
    {
        QFile file(DataPath());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    // Declared before the managers, whose initializers take its path; it is also destroyed, and
    // the directory removed, after them.
    QTemporaryDir dir;
    TpcMgr mgr{dir.path()};
    TpcMgr other{dir.path()};
};

TEST_F(DataFileSharingTest, ChangeAppliesToWhatTheFileHoldsNow)
{
    OtherProgramAdds(QStringLiteral("A"));
    ASSERT_TRUE(mgr.Load(DataPath()));
    OtherProgramAdds(QStringLiteral("B"));
    // mgr read A only; its change under the lock starts from A and B.
    ASSERT_TRUE(mgr.ChangeFile(DataPath(), false, [](TpcMgr &current) {
        current.Add(NamedItem(QStringLiteral("C")));
        return QString();
    }));
    // A fresh manager reads the file, so the check does not rest on what mgr holds in memory.
    TpcMgr reader(dir.path());
    ASSERT_TRUE(reader.Load(DataPath()));
    EXPECT_EQ(Names(reader), (QStringList{"A", "B", "C"}));
}

TEST_F(DataFileSharingTest, RefusedChangeLeavesTheFileAsItWas)
{
    OtherProgramAdds(QStringLiteral("A"));
    const QByteArray before = Bytes();
    // The item is removed from the list before the refusal, so this shows that a refused change is
    // not written even when it has already altered the list.
    EXPECT_FALSE(mgr.ChangeFile(DataPath(), false, [](TpcMgr &current) {
        current.Remove(0);
        return QStringLiteral("no, thanks");
    }));
    EXPECT_EQ(mgr.LastError, QStringLiteral("no, thanks"));
    EXPECT_EQ(Bytes(), before);
}

// Every way of writing fails with the reason while another program holds the lock, and changes nothing.
TEST_F(DataFileSharingTest, WriterThatCannotGetTheLockFailsAndLeavesTheFile)
{
    OtherProgramAdds(QStringLiteral("A"));
    ASSERT_TRUE(mgr.Load(DataPath()));
    // Only the list in memory gains B, so a save that went through would change the bytes compared
    // below.
    mgr.Add(NamedItem(QStringLiteral("B")));
    const QByteArray before = Bytes();
    // Held to the end of the test, so every writer in the table meets it.
    const TFileLock held(DataPath(), 0);
    const std::pair<const char *, std::function<bool()>> writers[] = {
        {"Save", [&] { return mgr.Save(QString(), ObjArAuto); }},
        {"SaveUnlessChanged", [&] { return mgr.SaveUnlessChanged() == TSaveOutcome::Saved; }},
        {"ChangeFile", [&] { return mgr.ChangeFile(DataPath(), false, [](TpcMgr &) { return QString(); }); }},
    };
    for (const auto &[name, write] : writers) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(write());
        EXPECT_TRUE(mgr.LastError.contains(QStringLiteral("another program is changing it")))
            << mgr.LastError.toStdString();
        EXPECT_TRUE(mgr.LastError.contains(DataPath())) << mgr.LastError.toStdString();
        EXPECT_EQ(Bytes(), before);
    }
}

TEST_F(DataFileSharingTest, SaveOverAnotherProgramsChangeCollidesAndWritesNothing)
{
    OtherProgramAdds(QStringLiteral("A"));
    ASSERT_TRUE(mgr.Load(DataPath()));
    EXPECT_FALSE(mgr.FileChangedElsewhere());
    OtherProgramAdds(QStringLiteral("B"));
    EXPECT_TRUE(mgr.FileChangedElsewhere());
    const QByteArray newer = Bytes();

    // Removes A from mgr's outdated list. Writing that list would have lost the other program's B.
    mgr.Remove(0);
    EXPECT_EQ(mgr.SaveUnlessChanged(), TSaveOutcome::Collided);
    EXPECT_EQ(Bytes(), newer);

    ASSERT_TRUE(mgr.Reload());
    EXPECT_EQ(Names(mgr), (QStringList{"A", "B"}));
    // Reload brought A back along with B, so the removal is made a second time, now on the current
    // list, and leaves B.
    mgr.Remove(0);
    EXPECT_EQ(mgr.SaveUnlessChanged(), TSaveOutcome::Saved);
    EXPECT_FALSE(mgr.FileChangedElsewhere()); // its own save is no other program's change
    TpcMgr reader(dir.path());
    ASSERT_TRUE(reader.Load(DataPath()));
    EXPECT_EQ(Names(reader), QStringList{"B"});
}

// SaveAndRefresh reads the file again when it could not write, so unsaved edits are dropped and
// ListChanged is told the outcome. The two parts bring about a failure and a collision.
TEST_F(DataFileSharingTest, ListAfterAFailedOrCollidedSaveIsWhatTheFileHolds)
{
    OtherProgramAdds(QStringLiteral("A"));
    ASSERT_TRUE(mgr.Load(DataPath()));
    std::vector<TSaveOutcome> outcomes;
    mgr.ListChanged = [&](TSaveOutcome outcome) { outcomes.push_back(outcome); };

    mgr.Add(NamedItem(QStringLiteral("B")));
    {
        // The block ends the lock before the other program's next change, which needs it. The
        // reading again has to work while the lock is held.
        const TFileLock held(DataPath(), 0);
        mgr.SaveAndRefresh();
    }
    EXPECT_EQ(Names(mgr), QStringList{"A"});
    EXPECT_FALSE(mgr.LastError.isEmpty()); // the reason survives the reading again

    OtherProgramAdds(QStringLiteral("C"));
    // Takes A out in memory while the file has meanwhile become A and C; the collision must bring
    // both back.
    mgr.Remove(0);
    mgr.SaveAndRefresh();
    EXPECT_EQ(Names(mgr), (QStringList{"A", "C"}));
    EXPECT_EQ(outcomes, (std::vector<TSaveOutcome>{TSaveOutcome::Failed, TSaveOutcome::Collided}));
}

// An item that is still in the file keeps its TpcItem across a reload, so pointers to it stay
// valid even when its place in the list changes. Its session lasts only as long as its credentials
// do.
TEST_F(DataFileSharingTest, ReloadKeepsTheObjectsAndSessionsOfItemsThatStayed)
{
    OtherProgramAdds(QStringLiteral("A"));
    OtherProgramAdds(QStringLiteral("B"));
    ASSERT_TRUE(mgr.Load(DataPath()));
    TpcItem *a = mgr.Item(0);
    TpcItem *b = mgr.Item(1);
    a->SetSession({QStringLiteral("S-A"), QStringLiteral("http://a"), {}, 0, {}});
    b->SetSession({QStringLiteral("S-B"), QStringLiteral("http://b"), {}, 0, {}});
    OtherProgramChanges([](TpcMgr &current) {
        // The indexes are those of the file's order, A then B, so both edits come before the move.
        // MoveToFront(1) then gives B, A, and the added D goes last.
        current.Item(0)->AutoFullScreen = true;           // A: a display option
        current.Item(1)->RegPass = QStringLiteral("new"); // B: its credentials
        current.MoveToFront(1);
        current.Add(NamedItem(QStringLiteral("D")));
        return QString();
    });

    ASSERT_TRUE(mgr.Reload());
    EXPECT_EQ(Names(mgr), (QStringList{"B", "A", "D"}));
    // Compares addresses, not contents: the same objects must have changed places.
    EXPECT_EQ(mgr.Item(0), b);
    EXPECT_EQ(mgr.Item(1), a);
    EXPECT_TRUE(a->AutoFullScreen);
    EXPECT_EQ(a->SessionID(), QStringLiteral("S-A"));
    EXPECT_EQ(b->RegPass, QStringLiteral("new"));
    EXPECT_TRUE(b->SessionID().isEmpty()); // a session of the old password is not the new one's
    EXPECT_FALSE(mgr.FileChangedElsewhere());
}

} // namespace
