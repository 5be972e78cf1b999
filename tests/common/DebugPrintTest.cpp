/*
 * Checks which log lines carry a journal priority prefix, how category rules filter them, and what
 * a print sink receives. The table tests start a probe program with its standard error sent to a
 * file and a chosen environment, then compare the file's whole content with the expected text.
 * DeviceAndInode supplies the text that both JOURNAL_STREAM and the direct checks of
 * IsJournalStream use. The sink test runs in this process instead and changes its global sink and
 * filter rules, which it clears before it ends.
 */
#include "common/DebugPrint.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

// The pair in decimal, "device:inode", as systemd writes it into JOURNAL_STREAM; a file with inode
// 131 on device 2049 gives "2049:131". Empty when stat fails.
QByteArray DeviceAndInode(const QString &path)
{
    struct stat file {};
    if (::stat(QFile::encodeName(path).constData(), &file) != 0)
        return {};
    return QByteArray::number(qulonglong(file.st_dev)) + ':' + QByteArray::number(qulonglong(file.st_ino));
}

// The probe's standard error, written to a file as systemd hands a service the journal's stream; environment
// holds "NAME=value" entries, where "JOURNAL_STREAM=stderr" names that file.
QByteArray ProbeOutput(const QTemporaryDir &dir, QStringList environment)
{
    const QString errPath = dir.filePath(QStringLiteral("stderr"));
    QFile::remove(errPath);
    // The file has to exist before the environment is built, because its device and inode may go
    // into JOURNAL_STREAM.
    QFile(errPath).open(QIODevice::WriteOnly);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // A test run that is itself started by systemd, or with logging rules set, would otherwise
    // pass its own values on to the probe.
    env.remove(QStringLiteral("JOURNAL_STREAM"));
    env.remove(QStringLiteral("QT_LOGGING_RULES"));
    for (const QString &entry : environment) {
        const QString name = entry.section(QLatin1Char('='), 0, 0);
        // Takes everything after the first "=", so "QT_LOGGING_RULES=quvdesk.fleet=false" gives
        // the value "quvdesk.fleet=false".
        QString value = entry.section(QLatin1Char('='), 1);
        if (value == QLatin1String("stderr"))
            value = QString::fromLatin1(DeviceAndInode(errPath));
        env.insert(name, value);
    }
    QProcess probe;
    probe.setProcessEnvironment(env);
    // The probe writes to the file made above, so the inode put into the environment is the one
    // behind its standard error.
    probe.setStandardErrorFile(errPath, QIODevice::Append);
    probe.start(QStringLiteral(LOG_PROBE_PATH), {});
    EXPECT_TRUE(probe.waitForFinished(10000));
    QFile err(errPath);
    EXPECT_TRUE(err.open(QIODevice::ReadOnly));
    return err.readAll();
}

// The last line is Qt's own qWarning().
const QByteArray Plain =
    "page step\npage failure\nkiosk step\nfleet failure\nsecond line\ndata step\ngeneral failure\nqt warning\n";

struct JournalCase {
    // Becomes the end of the test's name, so it must be unique and hold only letters, digits and
    // underscores.
    const char *name;
    QStringList environment;
    QByteArray expected;
};

class JournalPriorityTest : public ::testing::TestWithParam<JournalCase> {};

TEST_P(JournalPriorityTest, PrefixOnlyWhenStandardErrorIsTheJournal)
{
    QTemporaryDir dir;
    EXPECT_EQ(ProbeOutput(dir, GetParam().environment), GetParam().expected);
}

// A well-formed value that names a real file, the probe's own executable, but not the one behind
// its standard error.
QString OtherFileStream()
{
    return QStringLiteral("JOURNAL_STREAM=") + QString::fromLatin1(DeviceAndInode(QStringLiteral(LOG_PROBE_PATH)));
}

// A step is expected with <6> and a failure with <4>, the syslog levels for information and
// warning. The prefix stands on each line of a message, so "second line" has its own <4>, and
// silencing the fleet category removes both of its lines. The rule "quvdesk*=false" leaves Qt's
// own warning, whose category does not begin with quvdesk.
INSTANTIATE_TEST_SUITE_P(
    Streams, JournalPriorityTest,
    ::testing::Values(
        JournalCase{"Journal",
                    {QStringLiteral("JOURNAL_STREAM=stderr")},
                    "<6>page step\n<4>page failure\n<6>kiosk step\n<4>fleet failure\n<4>second line\n<6>data step\n"
                    "<4>general failure\n<4>qt warning\n"},
        JournalCase{"NoJournal", {}, Plain}, JournalCase{"AnotherFile", {OtherFileStream()}, Plain},
        JournalCase{"Garbage", {QStringLiteral("JOURNAL_STREAM=journal")}, Plain},
        JournalCase{"Empty", {QStringLiteral("JOURNAL_STREAM=")}, Plain},
        JournalCase{"FleetSilenced",
                    {QStringLiteral("JOURNAL_STREAM=stderr"), QStringLiteral("QT_LOGGING_RULES=quvdesk.fleet=false")},
                    "<6>page step\n<4>page failure\n<6>kiosk step\n<6>data step\n<4>general failure\n<4>qt warning\n"},
        JournalCase{"StepsSilenced",
                    {QStringLiteral("QT_LOGGING_RULES=quvdesk.*.info=false")},
                    "page failure\nfleet failure\nsecond line\ngeneral failure\nqt warning\n"},
        JournalCase{"AllSilenced", {QStringLiteral("QT_LOGGING_RULES=quvdesk*=false")}, "qt warning\n"}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(JournalStream, MatchesOnlyTheDeviceAndInodeOfTheFile)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("f"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    const QByteArray stream = DeviceAndInode(path);
    const QByteArray device = stream.left(stream.indexOf(':'));
    const QByteArray inode = stream.mid(stream.indexOf(':') + 1);
    EXPECT_TRUE(IsJournalStream(stream, file.handle()));
    // Near misses of the true value. For "2049:131" they are "2049:132", "0:131", "2049:", ":131",
    // "2049:131x", an empty value and "2049".
    const QList<QByteArray> others{device + ':' + QByteArray::number(inode.toULongLong() + 1),
                                   "0:" + inode,
                                   device + ':',
                                   ':' + inode,
                                   stream + "x",
                                   QByteArray(),
                                   device};
    for (const QByteArray &other : others)
        EXPECT_FALSE(IsJournalStream(other, file.handle())) << other.constData();
}

TEST(DebugPrintSink, GetsTheLinesThatTheRulesLetThrough)
{
    QStringList lines;
    // The sink holds a reference to the local list, so it must be removed before the test returns.
    SetDebugPrintSink([&](const QString &line) { lines << line; });
    // Silences one level of one category: the kiosk step is dropped, while the kiosk failure and
    // the page step still arrive.
    QLoggingCategory::setFilterRules(QStringLiteral("quvdesk.kiosk.info=false"));
    LogInfo(LogKiosk(), QStringLiteral("step"));
    LogWarning(LogKiosk(), QStringLiteral("failure"));
    LogInfo(LogPage(), QStringLiteral("page step"));
    // Without the rule the kiosk category speaks again, so "step again" is expected although
    // "step" was not.
    QLoggingCategory::setFilterRules(QString());
    LogInfo(LogKiosk(), QStringLiteral("step again"));
    SetDebugPrintSink({});
    EXPECT_EQ(lines,
              (QStringList{QStringLiteral("failure"), QStringLiteral("page step"), QStringLiteral("step again")}));
}

} // namespace
