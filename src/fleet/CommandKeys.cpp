/*
 * Makes, stores, reads and applies Ed25519 keys through libsodium. Keys travel as raw bytes in
 * memory and as a kind word with base64 in files; the writers and parsers here share the same kind
 * words. Parsed public keys are filed under the id that CommandKeyId derives, which is how a
 * signed command finds its key. Failures show as an empty result or false, and the file readers
 * add a reason through error, which must not be null.
 */
#include "CommandKeys.h"

#include "PrivateFile.h"

#include <QFile>

#include <sodium.h>

namespace {

// Compared as whole fields, so a secret key line is not accepted as a public key, nor the reverse.
const QByteArray PublicKind = "ed25519";
const QByteArray SecretKind = "ed25519-secret";
// A key file of the administrators of a large plant is a few kilobytes.
constexpr qint64 MaxKeyFileBytes = 256 * 1024;

bool SodiumReady()
{
    // The static runs sodium_init once, even with several threads, and keeps its outcome, a
    // failure included. A result of 1 means it was initialized before, so it counts as success.
    static const bool ready = sodium_init() >= 0;
    return ready;
}

// The bytes of strict base64 of exactly `size` bytes; nothing otherwise.
std::optional<QByteArray> DecodeKey(const QByteArray &text, qsizetype size)
{
    // Strict decoding fails on a stray character instead of skipping it, so a damaged key is
    // refused and not read as a different one.
    const auto decoded = QByteArray::fromBase64Encoding(text, QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded || decoded.decoded.size() != size)
        return std::nullopt;
    return decoded.decoded;
}

} // namespace

std::optional<TCommandKeyPair> GenerateCommandKey()
{
    if (!SodiumReady())
        return std::nullopt;
    TCommandKeyPair pair;
    // libsodium writes through bare pointers, so both arrays must have their full size first.
    pair.Public.resize(crypto_sign_PUBLICKEYBYTES);
    pair.Secret.resize(crypto_sign_SECRETKEYBYTES);
    crypto_sign_keypair(reinterpret_cast<unsigned char *>(pair.Public.data()),
                        reinterpret_cast<unsigned char *>(pair.Secret.data()));
    return pair;
}

QByteArray PublicKeyOf(const QByteArray &secretKey)
{
    if (secretKey.size() != crypto_sign_SECRETKEYBYTES)
        return QByteArray();
    // The secret key already contains the public half, so this only copies it out and needs no
    // initialized library.
    QByteArray key(crypto_sign_PUBLICKEYBYTES, '\0');
    crypto_sign_ed25519_sk_to_pk(reinterpret_cast<unsigned char *>(key.data()),
                                 reinterpret_cast<const unsigned char *>(secretKey.constData()));
    return key;
}

QString CommandKeyId(const QByteArray &publicKey)
{
    if (!SodiumReady())
        return QString();
    unsigned char hash[8];
    // Asks for an 8-byte digest, which gives 16 hex digits. BLAKE2b takes the output length into
    // the hash, so cutting a longer digest to 8 bytes would give different ids.
    crypto_generichash(hash, sizeof hash, reinterpret_cast<const unsigned char *>(publicKey.constData()),
                       quint64(publicKey.size()), nullptr, 0);
    return QString::fromLatin1(QByteArray(reinterpret_cast<const char *>(hash), sizeof hash).toHex());
}

QByteArray PublicKeyLine(const QByteArray &publicKey, const QString &comment)
{
    QByteArray line = PublicKind + ' ' + publicKey.toBase64();
    // simplified() turns line breaks into blanks, so a comment cannot start another line of the
    // key file.
    const QByteArray tail = comment.simplified().toUtf8();
    if (!tail.isEmpty())
        line += ' ' + tail;
    return line + '\n';
}

QByteArray SecretKeyText(const QByteArray &secretKey)
{
    return SecretKind + ' ' + secretKey.toBase64() + '\n';
}

std::optional<TCommandKeys> ParsePublicKeys(const QByteArray &text, QString *error)
{
    TCommandKeys keys;
    int number = 0;
    for (const QByteArray &raw : text.split('\n')) {
        // Skipped lines count too, so the number in the message matches the one in an editor.
        ++number;
        const QByteArray line = raw.trimmed();
        if (line.isEmpty() || line.startsWith('#'))
            continue;
        // Runs of blanks and tabs become one blank first, so the split yields no empty fields.
        // Fields after the second are the comment and are ignored.
        const QList<QByteArray> fields = line.simplified().split(' ');
        const std::optional<QByteArray> key = fields.size() >= 2 && fields[0] == PublicKind
                                                  ? DecodeKey(fields[1], crypto_sign_PUBLICKEYBYTES)
                                                  : std::nullopt;
        // One bad line refuses the whole text, so a mistyped key is reported and not quietly left
        // out.
        if (!key) {
            *error = QStringLiteral("line %1 is no \"ed25519 KEY [COMMENT]\" line").arg(number);
            return std::nullopt;
        }
        // A key listed twice has the same id and ends up as one entry.
        keys[CommandKeyId(*key)] = *key;
    }
    if (keys.empty()) {
        *error = QStringLiteral("it holds no key");
        return std::nullopt;
    }
    return keys;
}

std::optional<TCommandKeys> ReadPublicKeyFile(const QString &path, QString *error)
{
    QFile file(path);
    // Whoever may add a line here may command the panel.
    if (file.exists() && (file.permissions() & QFileDevice::WriteOther)) {
        *error = QStringLiteral("the key file %1 may be changed by anyone (chmod o-w)").arg(path);
        return std::nullopt;
    }
    if (!file.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("cannot read the key file %1: %2").arg(path, file.errorString());
        return std::nullopt;
    }
    // One byte more than the limit is enough to tell a file that is too large from one of exactly
    // the limit, without loading all of it.
    const QByteArray text = file.read(MaxKeyFileBytes + 1);
    if (text.size() > MaxKeyFileBytes) {
        *error = QStringLiteral("the key file %1 is too large").arg(path);
        return std::nullopt;
    }
    QString why;
    std::optional<TCommandKeys> keys = ParsePublicKeys(text, &why);
    if (!keys)
        *error = QStringLiteral("the key file %1: %2").arg(path, why);
    return keys;
}

std::optional<QByteArray> ReadSecretKeyFile(const QString &path, QString *error)
{
    const std::optional<QByteArray> text =
        ReadPrivateFile(path, QStringLiteral("the secret key file"), MaxKeyFileBytes, error);
    if (!text)
        return std::nullopt;
    const QList<QByteArray> fields = text->simplified().split(' ');
    std::optional<QByteArray> key;
    // Exactly two fields: unlike a public key line, this one takes no comment.
    if (fields.size() == 2 && fields[0] == SecretKind)
        key = DecodeKey(fields[1], crypto_sign_SECRETKEYBYTES);
    if (!key)
        *error = QStringLiteral("%1 is no secret key file (QuvDeskTool keygen makes one)").arg(path);
    return key;
}

QByteArray SignDetached(const QByteArray &message, const QByteArray &secretKey)
{
    // An empty signature is the sign of failure. The key size is checked because libsodium reads a
    // fixed number of bytes from the pointer.
    if (!SodiumReady() || secretKey.size() != crypto_sign_SECRETKEYBYTES)
        return QByteArray();
    QByteArray signature(crypto_sign_BYTES, '\0');
    // The signature is written apart from the message. Its length is fixed, so no length is asked
    // for.
    crypto_sign_detached(reinterpret_cast<unsigned char *>(signature.data()), nullptr,
                         reinterpret_cast<const unsigned char *>(message.constData()), quint64(message.size()),
                         reinterpret_cast<const unsigned char *>(secretKey.constData()));
    return signature;
}

bool VerifyDetached(const QByteArray &message, const QByteArray &signature, const QByteArray &publicKey)
{
    // The signature may come from a received message with any length, so the sizes are checked
    // before libsodium reads fixed lengths.
    if (!SodiumReady() || signature.size() != crypto_sign_BYTES || publicKey.size() != crypto_sign_PUBLICKEYBYTES)
        return false;
    // libsodium returns 0 for a valid signature.
    return crypto_sign_verify_detached(reinterpret_cast<const unsigned char *>(signature.constData()),
                                       reinterpret_cast<const unsigned char *>(message.constData()),
                                       quint64(message.size()),
                                       reinterpret_cast<const unsigned char *>(publicKey.constData())) == 0;
}
