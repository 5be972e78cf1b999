/*
 * Checks that a scrambled password comes back unchanged, and what becomes of passwords that are
 * too long and of forms that are damaged. A form has 64 hexadecimal digits, four for each of
 * sixteen UTF-16 units. The form of the empty password serves as the reference for units that a
 * password leaves untouched.
 */
#include "items/PassScramble.h"

#include <gtest/gtest.h>

namespace {

const QString EmptyForm = ScramblePass(QString());

TEST(PassScramble, EmptyPasswordIsTheBareTable)
{
    EXPECT_EQ(EmptyForm.size(), 64);
    EXPECT_EQ(EmptyForm, EmptyForm.toUpper());
    EXPECT_EQ(UnscramblePass(EmptyForm), QString());
}

TEST(PassScramble, ShortPasswordChangesOnlyItsOwnUnits)
{
    const QString form = ScramblePass(QStringLiteral("abc"));
    ASSERT_EQ(form.size(), 64);
    // Three units take 3 * 4 = 12 digits; from there on the form must equal that of the empty
    // password.
    EXPECT_EQ(form.mid(12), EmptyForm.mid(12));
    EXPECT_NE(form.left(12), EmptyForm.left(12));
}

TEST(PassScramble, RoundTrips)
{
    const QString cases[] = {
        QStringLiteral("a"),
        QStringLiteral("secret"),
        QStringLiteral("密码Pa55"),
        QStringLiteral("0123456789abcdef"), // exactly 16 units: no terminating zero unit
        QString(QChar(0xFFFF)),
    };
    for (const QString &password : cases)
        EXPECT_EQ(UnscramblePass(ScramblePass(password)), password) << password.toStdString();
}

TEST(PassScramble, LowercaseDigitsReadAsUppercase)
{
    const QString form = ScramblePass(QStringLiteral("Pass"));
    EXPECT_EQ(UnscramblePass(form.toLower()), QStringLiteral("Pass"));
}

TEST(PassScramble, LongPasswordKeepsItsFirstSixteenUnits)
{
    const QString longPassword = QStringLiteral("abcdefghijklmnopqrstuvwxyz");
    EXPECT_EQ(ScramblePass(longPassword).size(), 64);
    EXPECT_EQ(UnscramblePass(ScramblePass(longPassword)), longPassword.left(16));
}

TEST(PassScramble, DamagedTextsGiveWellDefinedPasswords)
{
    const QString form = ScramblePass(QStringLiteral("abcd"));
    // Digits that are missing or not hexadecimal end the password where they stand.
    EXPECT_EQ(UnscramblePass(form.left(8)), QStringLiteral("ab"));
    // Eight digits hold two units. The zz falls on the third, so the password ends at ab although
    // the digits of d are still intact.
    EXPECT_EQ(UnscramblePass(form.left(8) + QStringLiteral("zz") + form.mid(10)), QStringLiteral("ab"));
    EXPECT_EQ(UnscramblePass(QString()), QString());
    EXPECT_EQ(UnscramblePass(QStringLiteral("not hex at all")), QString());
    // Digits after the sixty-fourth are ignored.
    EXPECT_EQ(UnscramblePass(form + QStringLiteral("FFFF")), QStringLiteral("abcd"));
}

} // namespace
