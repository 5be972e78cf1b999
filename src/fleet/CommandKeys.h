#pragma once

#include <QByteArray>
#include <QString>

#include <map>
#include <optional>

// The Ed25519 keys with which administrators sign the panels' commands (libsodium). A public key file holds one key
// a line, "ed25519 BASE64 COMMENT" (blank lines and lines from "#" are skipped); a secret key file holds
// "ed25519-secret BASE64" and may be read by its owner only.

// A key pair just made.
struct TCommandKeyPair {
    QByteArray Public; // 32 bytes
    QByteArray Secret; // 64 bytes (seed and public key)
};

// A new random key pair; nothing when the library cannot start.
std::optional<TCommandKeyPair> GenerateCommandKey();

// The public key of a secret key.
QByteArray PublicKeyOf(const QByteArray &secretKey);

// A public key's short name, which a signed command carries: the hex of the first 8 bytes of its BLAKE2b hash.
QString CommandKeyId(const QByteArray &publicKey);

// The public key's line of a public key file, ending in a newline.
QByteArray PublicKeyLine(const QByteArray &publicKey, const QString &comment);
// The text of a secret key file.
QByteArray SecretKeyText(const QByteArray &secretKey);

// The public keys by their id.
using TCommandKeys = std::map<QString, QByteArray>;

// The keys of a public key file's text; nothing (with error) when a line is no key or the text holds none.
std::optional<TCommandKeys> ParsePublicKeys(const QByteArray &text, QString *error);
// The keys of a public key file; nothing (with error) when it cannot be read, others may write it, or it does not
// parse.
std::optional<TCommandKeys> ReadPublicKeyFile(const QString &path, QString *error);
// The secret key of a secret key file; nothing (with error) when it cannot be read, group or others may read it, or
// it is no secret key.
std::optional<QByteArray> ReadSecretKeyFile(const QString &path, QString *error);

// The signature of message with secretKey (64 bytes).
QByteArray SignDetached(const QByteArray &message, const QByteArray &secretKey);
// Whether signature is publicKey's over message.
bool VerifyDetached(const QByteArray &message, const QByteArray &signature, const QByteArray &publicKey);
