/*
 * Checks single records, items and settings, on their way into an archive and back, and the
 * functions that compare, copy and edit an item. The fixture writes one archive in the format
 * under test and reads it back with the format left open. LoadStoreChild serves both ways, the
 * archive deciding whether the record is written or filled. The later tests need no file: they pin
 * down which fields count for storage, for a login and for an entry made by the user.
 */
#include "ItemFieldCheck.h"
#include "items/Item.h"
#include "items/ItemEntry.h"
#include "items/SysSetting.h"
#include "objstore/ArchiveOpener.h"

#include <QDir>
#include <QTemporaryDir>

#include <functional>

#include <gtest/gtest.h>

namespace {

class ItemRecordTest : public ::testing::TestWithParam<ObjArMode> {
  protected:
    QString Path() const { return dir.filePath(QStringLiteral("record.dat")); }

    // Runs the callback on a new archive and closes it before returning, so that Load can open the
    // same path. The callback must leave each node it enters.
    void Store(const std::function<void(CKxObjAr &)> &write)
    {
        auto ar = OpenObjArStore(Path(), GetParam());
        write(*ar);
        ar->Close();
    }

    void Load(const std::function<void(CKxObjAr &)> &read)
    {
        auto ar = OpenObjArLoad(Path(), ObjArAuto);
        // Ends only this helper when the file does not open; the callback is then not run, and the
        // checks inside it are skipped.
        ASSERT_TRUE(ar);
        read(*ar);
        ar->Close();
    }

    QTemporaryDir dir;
};

// Has many fields set and some left alone, such as AutoFullScreen and CustQuvServer, so tests can
// see a value both appear and vanish.
TpcItem SampleItem()
{
    TpcItem item;
    item.Name = QStringLiteral("二号车间");
    item.RegName = QStringLiteral("车间HMI");
    item.RegPass = QStringLiteral("密码123");
    item.Type = ItemTypeLumiface;
    item.AutoKeepLog = true;
    item.SwitchFullScreen = true;
    item.UseZoom = true;
    item.AppPass = QStringLiteral("app");
    item.CustGUIServer = QStringLiteral("http://127.0.0.1:8080");
    item.CustGroupServer = QStringLiteral("https://g.example:443");
    return item;
}

TEST_P(ItemRecordTest, StoreAndLoadKeepPersistedFieldsAndLeaveSessionAlone)
{
    TpcItem original = SampleItem();
    original.SetSession({QStringLiteral("sid"), QStringLiteral("http://p"), QString(), 0});
    Store([&](CKxObjAr &ar) { LoadStoreChild(ar, QStringLiteral("I0"), original); });

    TpcItem loaded;
    // Differs from the session of the stored item, so the checks show that a load neither brings a
    // session along nor clears the one already there.
    loaded.SetSession({QStringLiteral("kept"), QString(), QStringLiteral("e"), 7});
    Load([&](CKxObjAr &ar) { LoadStoreChild(ar, QStringLiteral("I0"), loaded); });
    ExpectSameStoredFields(loaded, original);
    EXPECT_EQ(loaded.SessionID(), QStringLiteral("kept"));
    EXPECT_EQ(loaded.ErrorCode(), 7);
}

TEST_P(ItemRecordTest, PasswordsNeverStandInClear)
{
    TpcItem item = SampleItem();
    Store([&](CKxObjAr &ar) { LoadStoreChild(ar, QStringLiteral("I0"), item); });
    Load([&](CKxObjAr &ar) {
        ar.EnterNode(QStringLiteral("I0"));
        // Both passwords are stored as 64 characters whatever their length: one has 5 characters
        // here, the other 3.
        EXPECT_EQ(ar.ReadString(QStringLiteral("RegPass"), QString()).size(), 64);
        EXPECT_EQ(ar.ReadString(QStringLiteral("AppPass"), QString()).size(), 64);
        ar.LeaveNode();
    });
}

TEST_P(ItemRecordTest, MissingAndOddValuesGiveDefaults)
{
    // Writes the node by hand to get values that storing an item would not produce.
    Store([](CKxObjAr &ar) {
        ar.EnterNode(QStringLiteral("I0"));
        ar.WriteString(QStringLiteral("Name"), QStringLiteral("n"));
        // A number other than 0 counts as true, while the text "yes" in the next value does not.
        ar.WriteInt(QStringLiteral("AutoKeepLog"), 7);
        ar.WriteString(QStringLiteral("AutoFullScreen"), QStringLiteral("yes"));
        ar.WriteInt(QStringLiteral("UseZoom"), 0);
        ar.LeaveNode();
    });
    // Starts from a filled item, because a value missing from a node that exists must be reset:
    // SwitchFullScreen goes from true to false and RegPass becomes empty.
    TpcItem item = SampleItem();
    item.CustQuvServer = QStringLiteral("https://old:1");
    Load([&](CKxObjAr &ar) { LoadStoreChild(ar, QStringLiteral("I0"), item); });
    EXPECT_EQ(item.Name, QStringLiteral("n"));
    EXPECT_TRUE(item.AutoKeepLog);
    EXPECT_FALSE(item.AutoFullScreen);
    EXPECT_FALSE(item.SwitchFullScreen);
    EXPECT_FALSE(item.UseZoom);
    EXPECT_EQ(item.Type, ItemTypeUnknown);
    EXPECT_EQ(TypeText(item), QStringLiteral("#ERROR"));
    EXPECT_EQ(item.CustQuvServer, QString());
    EXPECT_EQ(item.RegPass, QString());
}

TEST_P(ItemRecordTest, MissingNodeLeavesRecordAsItWas)
{
    // Writes an archive without any node. Unlike a node that lacks some values, a missing node
    // resets nothing.
    Store([](CKxObjAr &) {});
    TpcItem item = SampleItem();
    TpcSysSetting setting;
    setting.UseCustServer = true;
    Load([&](CKxObjAr &ar) {
        LoadStoreChild(ar, QStringLiteral("I0"), item);
        LoadStoreChild(ar, QStringLiteral("Setting"), setting);
    });
    ExpectSameStoredFields(item, SampleItem());
    EXPECT_TRUE(setting.UseCustServer);
}

TEST_P(ItemRecordTest, SettingsRoundTrip)
{
    TpcSysSetting setting;
    setting.ManagerPass = QStringLiteral("管理");
    setting.CustAppName = QStringLiteral("App");
    setting.UseLastDef = true;
    setting.UseCustServer = true;
    Store([&](CKxObjAr &ar) { LoadStoreChild(ar, QStringLiteral("Setting"), setting); });
    TpcSysSetting loaded;
    Load([&](CKxObjAr &ar) { LoadStoreChild(ar, QStringLiteral("Setting"), loaded); });
    EXPECT_EQ(loaded.ManagerPass, setting.ManagerPass);
    EXPECT_EQ(loaded.CustAppName, setting.CustAppName);
    EXPECT_TRUE(loaded.UseLastDef);
    EXPECT_TRUE(loaded.UseCustServer);
}

INSTANTIATE_TEST_SUITE_P(BothFormats, ItemRecordTest, ::testing::Values(ObjArXML, ObjArBin),
                         [](const auto &info) { return info.param == ObjArXML ? "Xml" : "Bin"; });

TEST(ItemRecord, TypeTextAndDeviceNames)
{
    // Only 1 to 3 have a text; the values just outside, 0 and 4, and a negative one give the error
    // text.
    const std::pair<qint32, const char16_t *> types[] = {
        {0, u"#ERROR"}, {1, u"设备"}, {2, u"设备组"}, {3, u"Lumiface"}, {4, u"#ERROR"}, {-1, u"#ERROR"},
    };
    for (const auto &[type, text] : types) {
        TpcItem item;
        item.Type = type;
        EXPECT_EQ(TypeText(item), QString::fromUtf16(text)) << type;
    }
    // The first character decides: "9x" passes, while "a1" and an empty name do not.
    EXPECT_TRUE(IsDeviceName(QStringLiteral("0123")));
    EXPECT_TRUE(IsDeviceName(QStringLiteral("9x")));
    EXPECT_FALSE(IsDeviceName(QString()));
    EXPECT_FALSE(IsDeviceName(QStringLiteral("a1")));
    EXPECT_FALSE(IsDeviceName(QStringLiteral("１２"))); // full-width digits are not ASCII
}

TEST(ItemRecord, CopySharesGroupInfoAndSession)
{
    TpcItem item = SampleItem();
    item.GroupInfo = QJsonObject{{QStringLiteral("k"), 1}};
    item.SetSession({QStringLiteral("s"), QStringLiteral("p"), QStringLiteral("t"), 3});
    // The copy takes along what is not stored as well, the group information and the session.
    TpcItem copy(item);
    ExpectSameStoredFields(copy, item);
    EXPECT_EQ(copy.GroupInfo, item.GroupInfo);
    EXPECT_EQ(copy.Session().PageServer, QStringLiteral("p"));
    EXPECT_EQ(copy.ErrorCode(), 3);
}

// Each stored field, changed alone, against what a comparison, a login and an entry make of it.
TEST(ItemRecord, EachStoredFieldCountsWhereItBelongs)
{
    // Each change touches one field and makes it differ from the sample. Texts get an x appended,
    // which trimming does not take away again; flags are flipped, so the sample's own value does
    // not matter.
    const struct {
        const char *field;
        std::function<void(TpcItem &)> change;
        bool login;   // a session of the old value is not valid for the new one
        bool entered; // the item editor and QuvDeskTool enter it
    } cases[] = {
        {"Name", [](TpcItem &i) { i.Name += u'x'; }, false, true},
        {"RegName", [](TpcItem &i) { i.RegName += u'x'; }, true, true},
        {"RegPass", [](TpcItem &i) { i.RegPass += u'x'; }, true, true},
        {"Type", [](TpcItem &i) { i.Type = ItemTypeGroup; }, true, false},
        {"AutoKeepLog", [](TpcItem &i) { i.AutoKeepLog = !i.AutoKeepLog; }, false, true},
        {"AutoFullScreen", [](TpcItem &i) { i.AutoFullScreen = !i.AutoFullScreen; }, false, true},
        {"SwitchFullScreen", [](TpcItem &i) { i.SwitchFullScreen = !i.SwitchFullScreen; }, false, true},
        {"UseZoom", [](TpcItem &i) { i.UseZoom = !i.UseZoom; }, false, true},
        {"AppPass", [](TpcItem &i) { i.AppPass += u'x'; }, false, false},
        {"CustGUIServer", [](TpcItem &i) { i.CustGUIServer += u'x'; }, true, true},
        {"CustQuvServer", [](TpcItem &i) { i.CustQuvServer += u'x'; }, true, true},
        {"CustGroupServer", [](TpcItem &i) { i.CustGroupServer += u'x'; }, true, true},
    };
    const TpcItem sample = SampleItem();
    for (const auto &c : cases) {
        TpcItem changed = sample;
        c.change(changed);
        EXPECT_FALSE(SameStoredFields(changed, sample)) << c.field;
        // A changed RegName needs a new login, a changed Name does not.
        EXPECT_EQ(SameLoginFields(changed, sample), !c.login) << c.field;
        EXPECT_EQ(EntryOf(changed) == EntryOf(sample), !c.entered) << c.field;
        TpcItem applied = sample;
        ApplyItemEntry(applied, EntryOf(changed));
        // Carries the change over to a fresh sample by way of an entry. A changed RegName arrives,
        // so both items are equal; a changed Type is not part of an entry, so the sample keeps its
        // own and the two differ.
        EXPECT_EQ(SameStoredFields(applied, changed), c.entered) << c.field;
    }
}

TEST(ItemRecord, AnEntryIsStoredWithItsTextsTrimmedAndLeavesTypeAppPassAndSession)
{
    TpcItem item = SampleItem();
    item.SetSession({QStringLiteral("sid"), QStringLiteral("http://p"), QString(), 0});
    // The values follow the order of the members, so a new member in the middle of TItemEntry
    // would shift them here and in the expected entry below.
    const TItemEntry entry{QStringLiteral(" 新名 "),
                           QStringLiteral("\tline2\n"),
                           QStringLiteral(" pw "),
                           false,
                           true,
                           false,
                           false,
                           QStringLiteral(" http://a:1 "),
                           QStringLiteral("\rhttp://b:2"),
                           QStringLiteral("http://c:3 ")};
    ApplyItemEntry(item, entry);
    // Blanks, tabs and line ends at both edges go, from the password too; the flags pass
    // unchanged.
    const TItemEntry stored{QStringLiteral("新名"),
                            QStringLiteral("line2"),
                            QStringLiteral("pw"),
                            false,
                            true,
                            false,
                            false,
                            QStringLiteral("http://a:1"),
                            QStringLiteral("http://b:2"),
                            QStringLiteral("http://c:3")};
    EXPECT_TRUE(EntryOf(item) == stored);
    // Type, AppPass and the session have no place in an entry, so applying one must leave them
    // alone.
    EXPECT_EQ(item.Type, ItemTypeLumiface);
    EXPECT_EQ(item.AppPass, QStringLiteral("app"));
    EXPECT_EQ(item.SessionID(), QStringLiteral("sid"));
}

} // namespace
