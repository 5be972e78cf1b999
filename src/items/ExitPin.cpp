#include "ExitPin.h"

#include <sodium.h>

#include <algorithm>

namespace {

bool SodiumReady()
{
    static const bool ready = sodium_init() >= 0;
    return ready;
}

// crypto_pwhash_str always writes a 32-byte digest; libsodium itself accepts a shorter one, so a stored hash that
// lost its tail would parse and quietly refuse every PIN instead of being reported as damaged.
bool HasFullDigest(const QByteArray &text)
{
    constexpr qsizetype digestChars = sodium_base64_ENCODED_LEN(32, sodium_base64_VARIANT_ORIGINAL_NO_PADDING) - 1;
    return text.size() - text.lastIndexOf('$') - 1 == digestChars;
}

} // namespace

bool IsValidExitPin(const QString &pin)
{
    return pin.size() >= ExitPinMinDigits && pin.size() <= ExitPinMaxDigits &&
           std::all_of(pin.begin(), pin.end(), [](QChar c) { return c >= u'0' && c <= u'9'; });
}

std::optional<QString> HashExitPin(const QString &pin)
{
    if (!SodiumReady())
        return std::nullopt;
    const QByteArray bytes = pin.toUtf8();
    char hash[crypto_pwhash_STRBYTES];
    if (crypto_pwhash_str(hash, bytes.constData(), quint64(bytes.size()), crypto_pwhash_OPSLIMIT_INTERACTIVE,
                          crypto_pwhash_MEMLIMIT_INTERACTIVE) != 0)
        return std::nullopt;
    return QString::fromLatin1(hash);
}

bool IsExitPinDamaged(const QString &storedHash)
{
    if (storedHash.isEmpty())
        return false;
    const QByteArray text = storedHash.toLatin1();
    if (!SodiumReady() || storedHash.size() >= int(crypto_pwhash_STRBYTES) ||
        !text.startsWith(crypto_pwhash_STRPREFIX) || QString::fromLatin1(text) != storedHash || !HasFullDigest(text))
        return true;
    // -1 means the text does not parse as a hash of this algorithm.
    return crypto_pwhash_str_needs_rehash(text.constData(), crypto_pwhash_OPSLIMIT_INTERACTIVE,
                                          crypto_pwhash_MEMLIMIT_INTERACTIVE) < 0;
}

TExitPinCheck CheckExitPin(const QString &storedHash, const QString &pin)
{
    if (storedHash.isEmpty())
        return TExitPinCheck::NoPin;
    if (IsExitPinDamaged(storedHash))
        return TExitPinCheck::Damaged;
    const QByteArray text = storedHash.toLatin1();
    const QByteArray bytes = pin.toUtf8();
    return crypto_pwhash_str_verify(text.constData(), bytes.constData(), quint64(bytes.size())) == 0
               ? TExitPinCheck::Match
               : TExitPinCheck::Mismatch;
}
