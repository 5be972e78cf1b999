/*
 * Checks that editing one key of the configuration file leaves the other lines byte for byte as
 * they were. Each case writes a file into a fresh directory, edits it and compares the whole
 * content; a last test feeds an edited file to ParseConfigFlags.
 */
#include "items/ConfigEdit.h"
#include "items/ConfigFlags.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// A null before means that no file exists, while an empty one would create an empty file. A value
// of nullopt removes the key. "(none)" stands for a file that cannot be opened afterwards.
QByteArray Edited(const QByteArray &before, const QString &key, const std::optional<QString> &value)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(ConfigFileName);
    if (!before.isNull()) {
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(before);
    }
    const QString error = EditConfigFile(path, key, value, 1000);
    EXPECT_TRUE(error.isEmpty()) << error.toStdString();
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(none)");
}

TEST(ConfigEdit, ChangesOneKeyAndKeepsEveryOtherLine)
{
    const struct {
        const char *name;
        QByteArray before;
        const char *key;
        std::optional<QString> value;
        QByteArray after;
    } table[] = {
        {"appended", "MqttUrl=mqtt://b\n# a note\n", "Screen", QStringLiteral("1"),
         "MqttUrl=mqtt://b\n# a note\nScreen=1\n"},
        {"replaced in place, any case", "a=1\nscreen=0\nb=2\n", "Screen", QStringLiteral("HDMI-1"),
         "a=1\nScreen=HDMI-1\nb=2\n"},
        {"later lines of the key go", "Screen=0\nb=2\nSCREEN=5\n", "Screen", QStringLiteral("1"), "Screen=1\nb=2\n"},
        {"removed with every line of it", "Screen=0\nb=2\nscreen=5\n", "Screen", std::nullopt, "b=2\n"},
        {"line ends kept", "a=1\r\nb=2\r\n", "Screen", QStringLiteral("1"), "a=1\r\nb=2\r\nScreen=1\r\n"},
        {"a missing file is made", QByteArray(), "Screen", QStringLiteral("1"), "Screen=1\n"},
        {"a last line without its end", "a=1", "b", QStringLiteral("2"), "a=1\nb=2\n"},
    };
    for (const auto &row : table)
        EXPECT_EQ(Edited(row.before, QString::fromLatin1(row.key), row.value), row.after) << row.name;
}

TEST(ConfigEdit, TheProgramsReadTheChangedValue)
{
    // The key is passed in lower case and read back in mixed case. The default of 0 shows that 9
    // came from the file.
    const TpcConfigFlags flags = ParseConfigFlags(Edited("DisplayWakeMinutes=5\n", "displaywakeminutes", "9"));
    EXPECT_EQ(flags.Int(QStringLiteral("DisplayWakeMinutes"), 0), 9);
}

} // namespace
