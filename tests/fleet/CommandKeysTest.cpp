/*
 * Checks the key files behind signed commands by writing them to a temporary directory and reading
 * them back. Generated keys go through the text forms for public and secret files, and a signature
 * made with the secret that was read must verify against its public key alone. The refusal tests
 * vary the content or the permissions of a file and expect no keys and an error text.
 */
#include "fleet/CommandKeys.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// The mode is set after writing, so it does not depend on the umask. EXPECT is used because ASSERT
// cannot return from a function with a result.
QString Write(const QTemporaryDir &dir, const QString &name, const QByteArray &text, QFileDevice::Permissions mode)
{
    const QString path = dir.filePath(name);
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(text);
    file.close();
    file.setPermissions(mode);
    return path;
}

constexpr QFileDevice::Permissions OwnerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
// Enough for public keys, which need no secrecy, but too open for a secret key.
constexpr QFileDevice::Permissions Readable = OwnerOnly | QFileDevice::ReadGroup | QFileDevice::ReadOther;

TEST(CommandKeys, KeyFilesRoundTripAndSignaturesVerify)
{
    const TCommandKeyPair one = *GenerateCommandKey();
    const TCommandKeyPair two = *GenerateCommandKey();
    EXPECT_NE(one.Public, two.Public);
    EXPECT_EQ(CommandKeyId(one.Public).size(), 16);
    QTemporaryDir dir;
    // Comments and blank lines are skipped and the label may be empty, so these lines hold two
    // keys.
    const QByteArray text = "# hall administrators\n\n" + PublicKeyLine(one.Public, QStringLiteral("li@ops")) +
                            PublicKeyLine(two.Public, QString());
    QString error;
    const std::optional<TCommandKeys> keys = ReadPublicKeyFile(Write(dir, "admins.pub", text, Readable), &error);
    ASSERT_TRUE(keys) << error.toStdString();
    EXPECT_EQ(keys->size(), 2u);
    // The map is keyed by the id derived from the public key, the id an envelope names.
    EXPECT_EQ(keys->at(CommandKeyId(two.Public)), two.Public);

    const std::optional<QByteArray> secret =
        ReadSecretKeyFile(Write(dir, "admin.key", SecretKeyText(one.Secret), OwnerOnly), &error);
    ASSERT_TRUE(secret) << error.toStdString();
    const QByteArray signature = SignDetached("{\"cmd\":\"reload\"}", *secret);
    EXPECT_TRUE(VerifyDetached("{\"cmd\":\"reload\"}", signature, one.Public));
    // One trailing space is enough to fail: the signature covers the exact bytes, not the JSON
    // they mean.
    EXPECT_FALSE(VerifyDetached("{\"cmd\":\"reload\"} ", signature, one.Public));
    EXPECT_FALSE(VerifyDetached("{\"cmd\":\"reload\"}", signature, two.Public));
}

TEST(CommandKeys, KeyFilesThatCannotBeTrustedAreRefused)
{
    const TCommandKeyPair pair = *GenerateCommandKey();
    const QByteArray line = PublicKeyLine(pair.Public, QStringLiteral("ops"));
    QTemporaryDir dir;
    // Two rows start with a good line, to show that one bad line spoils the whole file instead of
    // being passed over. A file without any key is an error too, and the last row is refused for
    // its mode alone.
    const struct {
        const char *defect;
        QByteArray text;
        QFileDevice::Permissions mode;
    } publicFiles[] = {
        {"empty", "", Readable},
        {"comments only", "# nobody yet\n", Readable},
        {"a line of another kind", line + "ssh-ed25519 AAAA ops\n", Readable},
        {"a key cut short", line + "ed25519 " + pair.Public.left(20).toBase64() + "\n", Readable},
        {"a key not in base64", "ed25519 ****\n", Readable},
        {"anyone may add a key", line, Readable | QFileDevice::WriteOther},
    };
    for (const auto &row : publicFiles) {
        QString error;
        EXPECT_FALSE(ReadPublicKeyFile(Write(dir, row.defect, row.text, row.mode), &error)) << row.defect;
        EXPECT_FALSE(error.isEmpty()) << row.defect;
    }
    QString error;
    EXPECT_FALSE(ReadPublicKeyFile(dir.filePath("missing"), &error));
    // The file's name must appear in the error, so that the reader learns which path failed.
    EXPECT_TRUE(error.contains("missing")) << error.toStdString();

    // The first row is a valid secret key that others may read, so only its mode can be the
    // reason.
    const struct {
        const char *defect;
        QByteArray text;
        QFileDevice::Permissions mode;
    } secretFiles[] = {
        {"readable by others", SecretKeyText(pair.Secret), Readable},
        {"a public key", line, OwnerOnly},
        {"cut short", SecretKeyText(pair.Secret.left(32)), OwnerOnly},
    };
    for (const auto &row : secretFiles) {
        EXPECT_FALSE(ReadSecretKeyFile(Write(dir, row.defect, row.text, row.mode), &error)) << row.defect;
        EXPECT_FALSE(error.isEmpty()) << row.defect;
    }
}

} // namespace
