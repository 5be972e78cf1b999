#pragma once

#include <QString>

// The longest password the scrambled form holds, in UTF-16 code units.
constexpr int MaxPassLength = 16;

// Scrambled form of a password: 64 uppercase hexadecimal digits. Only the first 16 code units are kept.
QString ScramblePass(const QString &password);

// The password back from its scrambled form; never fails (missing digits end the password).
QString UnscramblePass(const QString &text);
