#pragma once

#include <QString>

// Scrambled form of a password: 64 uppercase hexadecimal digits. Only the first 16 code units are kept.
QString ScramblePass(const QString &password);

// The password back from its scrambled form; never fails (missing digits end the password).
QString UnscramblePass(const QString &text);
