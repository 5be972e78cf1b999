/*
 * Covers the exit PIN from entry to disk: which texts may be a PIN, how one is hashed and checked,
 * and how the hash survives a save and load of the data file. The tests share no state and make
 * the hashes they need themselves. They keep two states apart that must not be mixed up: an empty
 * hash means no PIN is set, while a hash that cannot be read refuses even the right PIN.
 */
#include "items/ExitPin.h"
#include "items/ItemManager.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

TEST(ExitPin, HashIsSaltedArgon2idAndChecksOnlyTheRightPin)
{
    const std::optional<QString> hash = HashExitPin(QStringLiteral("2468"));
    ASSERT_TRUE(hash);
    EXPECT_TRUE(hash->startsWith(QStringLiteral("$argon2id$")));
    EXPECT_FALSE(hash->contains(QStringLiteral("2468")));
    // Two hashes of one PIN differ, so comparing texts cannot tell whether PINs are equal; that
    // takes CheckExitPin.
    EXPECT_NE(*HashExitPin(QStringLiteral("2468")), *hash); // salted
    EXPECT_EQ(CheckExitPin(*hash, QStringLiteral("2468")), TExitPinCheck::Match);
    EXPECT_EQ(CheckExitPin(*hash, QStringLiteral("2469")), TExitPinCheck::Mismatch);
    // An empty entry against a set PIN is a mismatch, while an empty hash gives NoPin whatever was
    // entered.
    EXPECT_EQ(CheckExitPin(*hash, QString()), TExitPinCheck::Mismatch);
    EXPECT_EQ(CheckExitPin(QString(), QStringLiteral("2468")), TExitPinCheck::NoPin);
}

TEST(ExitPin, DamagedHashRefusesEveryPin)
{
    const QString hash = *HashExitPin(QStringLiteral("2468"));
    // Each text is tried with the PIN the intact hash was made from, so only the damage can cause
    // the refusal.
    const QString damaged[] = {
        hash.left(hash.size() - 20),                                         // cut short
        hash.left(hash.size() - 1),                                          // one character lost
        QStringLiteral("2468"),                                              // a PIN in clear is no hash
        QString(hash).replace(QStringLiteral("$m="), QStringLiteral("$x=")), // parameters unreadable
        QStringLiteral("$argon2i$v=19$m=4096,t=3,p=1$c2FsdHNhbHQ$aGFzaA"),   // another algorithm
        hash + QStringLiteral("中"),
    };
    for (const QString &text : damaged) {
        EXPECT_TRUE(IsExitPinDamaged(text)) << text.toStdString();
        EXPECT_EQ(CheckExitPin(text, QStringLiteral("2468")), TExitPinCheck::Damaged) << text.toStdString();
    }
    EXPECT_FALSE(IsExitPinDamaged(hash));
    EXPECT_FALSE(IsExitPinDamaged(QString()));
}

TEST(ExitPin, ValidPins)
{
    // Four and twelve digits are the accepted limits; three and thirteen fail.
    EXPECT_TRUE(IsValidExitPin(QStringLiteral("0000")));
    EXPECT_TRUE(IsValidExitPin(QStringLiteral("123456789012")));
    EXPECT_FALSE(IsValidExitPin(QStringLiteral("123")));
    EXPECT_FALSE(IsValidExitPin(QStringLiteral("1234567890123")));
    EXPECT_FALSE(IsValidExitPin(QStringLiteral("12a4")));
    EXPECT_FALSE(IsValidExitPin(QStringLiteral("１２３４"))); // full-width digits are not on the pad
}

// The hash travels in the settings node under a new name; a file without it has no PIN, and one without a PIN is
// written as before.
TEST(ExitPin, StoredInTheSettingsNodeOnlyWhenSet)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("QuvDesk.dat"));
    {
        TpcMgr mgr(dir.path());
        ASSERT_TRUE(mgr.Save(path, ObjArXML));
    }
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_FALSE(
        QString::fromUtf16(reinterpret_cast<const char16_t *>(file.readAll().constData())).contains("ExitPin"));
    file.close();

    // Load is not told the format, so it has to recognise both by itself.
    for (ObjArMode mode : {ObjArXML, ObjArBin}) {
        TpcMgr mgr(dir.path());
        mgr.SysSetting.ExitPin = *HashExitPin(QStringLiteral("97531"));
        ASSERT_TRUE(mgr.Save(path, mode));
        TpcMgr loaded(dir.path());
        ASSERT_TRUE(loaded.Load(path));
        EXPECT_EQ(loaded.SysSetting.ExitPin, mgr.SysSetting.ExitPin);
        EXPECT_EQ(CheckExitPin(loaded.SysSetting.ExitPin, QStringLiteral("97531")), TExitPinCheck::Match);
    }
}

} // namespace
