#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

// Secrets that travel over the broker to one panel, such as an item's password, go sealed to that panel's own key
// (libsodium's sealed box: X25519 and XSalsa20-Poly1305): anyone may seal to the public key the panel reports in
// its status, only the panel can open, and the broker and its other clients see no more than the length.

// A panel's key pair for sealed secrets.
struct TSealKeyPair {
    QByteArray Public; // crypto_box_PUBLICKEYBYTES
    QByteArray Secret; // crypto_box_SECRETKEYBYTES
};

// The key pair kept in the file at path, made and written there (readable by its owner only) when there is none;
// nothing, with the reason in error, when the file cannot be read or written, is readable by others, or holds no key.
std::optional<TSealKeyPair> LoadOrMakeSealKey(const QString &path, QString *error);

// The text sealed to the public key (base64 of the key's 32 bytes), as base64; nothing, with the reason in error,
// for a key that is no such text.
std::optional<QString> SealText(const QString &publicKeyBase64, const QString &text, QString *error);

// The text of a sealed one (base64) opened with the pair; nothing, with the reason in error, when it was not sealed
// to this pair's public key or was changed on its way.
std::optional<QString> OpenSealedText(const TSealKeyPair &pair, const QString &sealedBase64, QString *error);
