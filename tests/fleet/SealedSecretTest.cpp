/*
 * Checks that text sealed to a public key opens only with the matching key pair, and that the key
 * file is made once, kept private and refused when it is not as expected. Both tests get their
 * keys from LoadOrMakeSealKey in a temporary folder of their own, and the failing calls leave
 * their reason in the shared error string.
 */
#include "fleet/SealedSecret.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

class SealedSecretTest : public ::testing::Test {
  protected:
    QTemporaryDir dir;
    // Initialised from dir, so it must stay declared after it.
    QString path = dir.filePath(QStringLiteral("seal.key"));
    QString error;
};

TEST_F(SealedSecretTest, OnlyThePanelsKeyOpensWhatIsSealedToIt)
{
    const std::optional<TSealKeyPair> panel = LoadOrMakeSealKey(path, &error);
    ASSERT_TRUE(panel) << error.toStdString();
    // Sealing needs just the public half, passed as base64 text; the secret half is used only for
    // opening.
    const std::optional<QString> sealed = SealText(QString::fromLatin1(panel->Public.toBase64()), "密码 1", &error);
    ASSERT_TRUE(sealed) << error.toStdString();
    EXPECT_FALSE(sealed->contains(QStringLiteral("密码")));
    EXPECT_EQ(OpenSealedText(*panel, *sealed, &error), QStringLiteral("密码 1"));

    const std::optional<TSealKeyPair> other = LoadOrMakeSealKey(dir.filePath(QStringLiteral("other.key")), &error);
    ASSERT_TRUE(other);
    EXPECT_FALSE(OpenSealedText(*other, *sealed, &error));
    QByteArray changed = QByteArray::fromBase64(sealed->toLatin1());
    // Flips the lowest bit of the last byte. One changed bit must make opening fail, not yield
    // altered text.
    changed[changed.size() - 1] = char(changed.back() ^ 1);
    EXPECT_FALSE(OpenSealedText(*panel, QString::fromLatin1(changed.toBase64()), &error));
    for (const char *junk : {"", "not base64!", "AAAA"})
        EXPECT_FALSE(OpenSealedText(*panel, QString::fromLatin1(junk), &error)) << junk;
    EXPECT_FALSE(SealText(QStringLiteral("c2hvcnQ="), "x", &error)) << "no key";
}

TEST_F(SealedSecretTest, TheKeyIsMadeOnceForItsOwnerAndKeptAcrossStarts)
{
    const std::optional<TSealKeyPair> first = LoadOrMakeSealKey(path, &error);
    ASSERT_TRUE(first) << error.toStdString();
    // Qt reports the current user's rights beside the owner's, so the user bits are masked out
    // before the comparison.
    EXPECT_EQ(QFile(path).permissions() & ~(QFileDevice::ReadUser | QFileDevice::WriteUser),
              QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    const std::optional<TSealKeyPair> again = LoadOrMakeSealKey(path, &error);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->Public, first->Public);
    EXPECT_EQ(again->Secret, first->Secret);

    QFile(path).setPermissions(QFile(path).permissions() | QFileDevice::ReadGroup);
    EXPECT_FALSE(LoadOrMakeSealKey(path, &error));
    EXPECT_TRUE(error.contains(QStringLiteral("chmod 600"))) << error.toStdString();
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    // Back to owner only, or the load would be refused for its permissions again and never reach
    // the content.
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    file.write("something else\n");
    file.close();
    EXPECT_FALSE(LoadOrMakeSealKey(path, &error));
    EXPECT_TRUE(error.contains(QStringLiteral("holds no key"))) << error.toStdString();
}

} // namespace
