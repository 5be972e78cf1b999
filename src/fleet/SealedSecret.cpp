/*
 * Keeps a panel's key pair in a file, and seals and opens texts with libsodium's sealed box.
 * LoadOrMakeSealKey yields the pair; its public half, as base64, is what SealText needs, and
 * OpenSealedText takes both halves. Each of the three asks SodiumReady before its first call into
 * the library and returns nothing on failure.
 */
#include "SealedSecret.h"

#include "PrivateFile.h"

#include <QFile>

#include <sodium.h>

namespace {

const QByteArray FileKind = "quvdesk-seal-secret ";
// A sealed password is a few dozen bytes; anything far larger is no sealed password.
constexpr qsizetype MaxSealedBytes = 4096;

// sodium_init gives 0 the first time, 1 when it was done before and -1 on failure. The static
// keeps the first result, also when several threads ask at once.
bool SodiumReady()
{
    static const bool ready = sodium_init() >= 0;
    return ready;
}

// A stray character fails the whole text instead of being skipped. A size of -1 takes any length;
// keys must pass theirs, because the library gets a bare pointer and reads a fixed number of
// bytes.
std::optional<QByteArray> FromBase64(const QString &text, qsizetype size = -1)
{
    const auto decoded = QByteArray::fromBase64Encoding(text.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded || (size >= 0 && decoded.decoded.size() != size))
        return std::nullopt;
    return decoded.decoded;
}

const unsigned char *Bytes(const QByteArray &bytes)
{
    return reinterpret_cast<const unsigned char *>(bytes.constData());
}

// data() detaches the array from any copies that share its bytes, so writing through this pointer
// does not change them.
unsigned char *Bytes(QByteArray &bytes)
{
    return reinterpret_cast<unsigned char *>(bytes.data());
}

// The file keeps the secret half only; computing the public one from it means that the two cannot
// disagree.
std::optional<TSealKeyPair> PairOfSecret(const QByteArray &secret)
{
    TSealKeyPair pair{QByteArray(crypto_box_PUBLICKEYBYTES, '\0'), secret};
    if (crypto_scalarmult_base(Bytes(pair.Public), Bytes(pair.Secret)) != 0)
        return std::nullopt;
    return pair;
}

} // namespace

std::optional<TSealKeyPair> LoadOrMakeSealKey(const QString &path, QString *error)
{
    const auto fail = [error](const QString &why) {
        *error = why;
        return std::nullopt;
    };
    if (!SodiumReady())
        return fail(QStringLiteral("libsodium cannot be used"));
    if (QFile::exists(path)) {
        const std::optional<QByteArray> bytes = ReadPrivateFile(path, QStringLiteral("the seal key file"), 1024, error);
        if (!bytes)
            return std::nullopt;
        // A file without a key is refused and left as it is: a new key in its place could not open
        // what was sealed to the old one.
        const std::optional<QByteArray> secret =
            bytes->startsWith(FileKind)
                ? FromBase64(QString::fromLatin1(bytes->mid(FileKind.size()).trimmed()), crypto_box_SECRETKEYBYTES)
                : std::nullopt;
        if (!secret)
            return fail(QStringLiteral("the seal key file %1 holds no key").arg(path));
        return PairOfSecret(*secret);
    }
    TSealKeyPair pair{QByteArray(crypto_box_PUBLICKEYBYTES, '\0'), QByteArray(crypto_box_SECRETKEYBYTES, '\0')};
    crypto_box_keypair(Bytes(pair.Public), Bytes(pair.Secret));
    // NewOnly makes the opening fail when a file has appeared at the path since the test above, so
    // no existing key is overwritten.
    QFile file(path);
    // Made for its owner only from the start: no moment in which another account could read it.
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly, QFileDevice::ReadOwner | QFileDevice::WriteOwner))
        return fail(QStringLiteral("cannot make the seal key file %1: %2").arg(path, file.errorString()));
    const QByteArray text = FileKind + pair.Secret.toBase64() + '\n';
    if (file.write(text) != text.size() || !file.flush()) {
        // A half-written file left behind would be refused as holding no key at the next load.
        file.remove();
        return fail(QStringLiteral("cannot write the seal key file %1: %2").arg(path, file.errorString()));
    }
    return pair;
}

std::optional<QString> SealText(const QString &publicKeyBase64, const QString &text, QString *error)
{
    const std::optional<QByteArray> key = FromBase64(publicKeyBase64, crypto_box_PUBLICKEYBYTES);
    if (!key || !SodiumReady()) {
        *error = QStringLiteral("the panel's seal key is no key");
        return std::nullopt;
    }
    const QByteArray plain = text.toUtf8();
    // The seal adds 48 bytes: a text of 20 bytes becomes 68, which are 92 characters in base64.
    QByteArray sealed(plain.size() + qsizetype(crypto_box_SEALBYTES), '\0');
    crypto_box_seal(Bytes(sealed), Bytes(plain), quint64(plain.size()), Bytes(*key));
    return QString::fromLatin1(sealed.toBase64());
}

std::optional<QString> OpenSealedText(const TSealKeyPair &pair, const QString &sealedBase64, QString *error)
{
    const std::optional<QByteArray> sealed = FromBase64(sealedBase64);
    // The lower bound keeps the size of the plain text below from going under zero; a sealed text
    // of just that length holds an empty one.
    if (!sealed || sealed->size() < qsizetype(crypto_box_SEALBYTES) || sealed->size() > MaxSealedBytes) {
        *error = QStringLiteral("the sealed password is no sealed text");
        return std::nullopt;
    }
    QByteArray plain(sealed->size() - qsizetype(crypto_box_SEALBYTES), '\0');
    if (!SodiumReady() || crypto_box_seal_open(Bytes(plain), Bytes(*sealed), quint64(sealed->size()),
                                               Bytes(pair.Public), Bytes(pair.Secret)) != 0) {
        *error = QStringLiteral("the password was not sealed to this panel's key (or was changed on its way)");
        return std::nullopt;
    }
    return QString::fromUtf8(plain);
}
