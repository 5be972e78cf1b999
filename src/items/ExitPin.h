#pragma once

#include <QString>

#include <optional>

// The exit PIN of a kiosk: digits only, kept in the data file as a salted, slow hash (Argon2id), never in clear.

// Shortest and longest PIN a person can set.
constexpr int ExitPinMinDigits = 4;
constexpr int ExitPinMaxDigits = 12;

// True for a PIN of ExitPinMinDigits to ExitPinMaxDigits ASCII digits.
bool IsValidExitPin(const QString &pin);

// The stored form of a PIN (libsodium's crypto_pwhash_str, Argon2id); none when the library fails (out of memory).
std::optional<QString> HashExitPin(const QString &pin);

// What a typed PIN meets in the stored form.
enum class TExitPinCheck {
    NoPin,    // no PIN is set: leaving is free
    Match,    // the PIN is right
    Mismatch, // the PIN is wrong
    Damaged,  // the stored form is no Argon2id hash: nothing unlocks
};

// Checks a typed PIN against the stored form (empty: no PIN).
TExitPinCheck CheckExitPin(const QString &storedHash, const QString &pin);

// True when the stored form is no readable Argon2id hash (the empty text is readable: no PIN).
bool IsExitPinDamaged(const QString &storedHash);
