/*
 * Runs the QuvDeskTool program as a separate process and checks its exit code, standard output,
 * standard error and the files it leaves. The fixture gives each test its own temporary folder; a
 * data file is usually written there through TpcMgr, the tool is run on its path, and the result
 * is compared as text or loaded again with TpcMgr. The tests hold the tool to one scheme: 0 for
 * success, 1 for input that cannot be used, 2 for a command line that is wrong in itself. The
 * login tests add a local service process, and the items they save point to it.
 */
#include "FakeCloudProcess.h"
#include "items/ExitPin.h"
#include "items/ItemManager.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "ToolRun.h"

#include <gtest/gtest.h>

#include <unistd.h>

namespace {

class QuvDeskToolTest : public ::testing::Test {
  protected:
    ToolRun Run(const QStringList &args, const QByteArray &input = {})
    {
        return RunTool(QStringLiteral(QUVDESKTOOL_PATH), args, input);
    }

    QString Path(const QString &name) const { return dir.filePath(name); }

    // ASSERT_TRUE returns from the function it stands in, so this helper has to return void. A
    // failure here marks the test as failed, but the calling test still goes on with its next
    // line.
    void WriteFile(const QString &name, const QByteArray &bytes)
    {
        QFile file(Path(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }

    // A data file with a Lumiface project and a device, saved by the item manager.
    void WriteSample(const QString &name, ObjArMode mode)
    {
        TpcMgr mgr(dir.path());
        auto project = std::make_unique<TpcItem>();
        project->Name = QStringLiteral("二号车间");
        project->RegName = QStringLiteral("line2");
        project->RegPass = QStringLiteral("TopSecret");
        project->Type = ItemTypeLumiface;
        // Positions follow the order of Add: the project becomes item 0 and the device item 1, and
        // the expected listing and the calls with position "0" count on that.
        mgr.Add(std::move(project));
        auto device = std::make_unique<TpcItem>();
        device->Name = QStringLiteral("Pump");
        device->RegName = QStringLiteral("0815");
        device->Type = ItemTypeDevice;
        mgr.Add(std::move(device));
        ASSERT_TRUE(mgr.Save(Path(name), mode));
    }

    // Googletest builds a new fixture for every test, so no test sees another's files; the folder
    // and its contents go when the fixture is destroyed.
    QTemporaryDir dir;
};

// One line per item with tabs between position, type in words, name and RegName. The password is
// not among the columns, so tests that care about it load the file instead.
const QString SampleListing = QStringLiteral("0\tLumiface\t二号车间\tline2\n1\t设备\tPump\t0815\n");

// The second pass overwrites the first file under the same name, and the command line is the same
// for both. The tool therefore has to recognise the format from the contents, and the output must
// not depend on it.
TEST_F(QuvDeskToolTest, ListsItemsOfBothFormats)
{
    for (ObjArMode mode : {ObjArXML, ObjArBin}) {
        WriteSample(QStringLiteral("QuvDesk.dat"), mode);
        const ToolRun run = Run({QStringLiteral("list"), Path(QStringLiteral("QuvDesk.dat"))});
        EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
        EXPECT_EQ(run.out, SampleListing);
    }
}

TEST_F(QuvDeskToolTest, DumpShowsTreeWithPasswordsScrambled)
{
    for (ObjArMode mode : {ObjArXML, ObjArBin}) {
        WriteSample(QStringLiteral("QuvDesk.dat"), mode);
        const ToolRun run = Run({QStringLiteral("dump"), Path(QStringLiteral("QuvDesk.dat"))});
        EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
        // The line breaks and leading blanks belong to the check: each level of the tree is
        // indented by two more blanks, so Items stands at two, its Count at four and the fields of
        // I0 at six.
        EXPECT_TRUE(run.out.contains(QStringLiteral("\n  Items\n    Count = 2\n"))) << run.out.toStdString();
        EXPECT_TRUE(run.out.contains(QStringLiteral("\n    I0\n      Name = 二号车间\n"))) << run.out.toStdString();
        // A dump gives the type as its stored number, where list prints a word for it.
        EXPECT_TRUE(run.out.contains(QStringLiteral("      Type = 3\n"))) << run.out.toStdString();
        EXPECT_FALSE(run.out.contains(QStringLiteral("TopSecret")));
        EXPECT_TRUE(run.err.isEmpty()) << run.err.toStdString();
    }
}

// Goes from XML to binary and back, a.dat to b.dat to c.dat, so that a loss in either direction
// shows up in the last file.
TEST_F(QuvDeskToolTest, ConvertsBothWays)
{
    WriteSample(QStringLiteral("a.dat"), ObjArXML);
    ASSERT_EQ(Run({"convert", "--to", "bin", Path("a.dat"), Path("b.dat")}).exitCode, 0);
    ASSERT_EQ(Run({"convert", "--to", "xml", Path("b.dat"), Path("c.dat")}).exitCode, 0);
    QFile bin(Path("b.dat"));
    ASSERT_TRUE(bin.open(QIODevice::ReadOnly));
    // The first four bytes prove that b.dat really is binary; the listings alone would also match
    // if the tool had merely copied the XML.
    EXPECT_EQ(bin.read(4), QByteArray("\xFF\xCC\xFF\xF0", 4));
    EXPECT_EQ(Run({"list", Path("b.dat")}).out, SampleListing);
    EXPECT_EQ(Run({"list", Path("c.dat")}).out, SampleListing);
    // The listing does not show passwords, so the twice converted file is loaded to see that
    // RegPass came through both conversions.
    TpcMgr loaded(dir.path());
    ASSERT_TRUE(loaded.Load(Path("c.dat")));
    EXPECT_EQ(loaded.Item(0)->RegPass, QStringLiteral("TopSecret"));
}

// Sets a PIN through standard input, looks for its digits in the raw file, checks it through
// CheckExitPin and then removes it again with an empty line.
TEST_F(QuvDeskToolTest, PinIsStoredOnlyAsItsHashAndCleared)
{
    WriteSample(QStringLiteral("QuvDesk.dat"), ObjArBin);
    const QString file = Path(QStringLiteral("QuvDesk.dat"));
    const ToolRun set = Run({"pin", file}, "480913\n");
    ASSERT_EQ(set.exitCode, 0) << set.err.toStdString();
    QFile written(file);
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    const QByteArray bytes = written.readAll();
    EXPECT_FALSE(bytes.contains("480913"));
    // In two-byte characters a zero byte stands between the digits, which the plain byte search
    // above would miss, so the same bytes are searched as UTF-16 too.
    EXPECT_FALSE(QString::fromUtf16(reinterpret_cast<const char16_t *>(bytes.constData()), bytes.size() / 2)
                     .contains(QStringLiteral("480913")));
    TpcMgr mgr(dir.path());
    ASSERT_TRUE(mgr.Load(file));
    EXPECT_EQ(CheckExitPin(mgr.SysSetting.ExitPin, QStringLiteral("480913")), TExitPinCheck::Match);
    EXPECT_EQ(Run({"list", file}).out, SampleListing); // the items are untouched

    // An empty line means no PIN. It ends in CR LF here, so the carriage return must not count as
    // a character of the PIN.
    ASSERT_EQ(Run({"pin", file}, "\r\n").exitCode, 0);
    TpcMgr cleared(dir.path());
    ASSERT_TRUE(cleared.Load(file));
    EXPECT_TRUE(cleared.SysSetting.ExitPin.isEmpty());
}

TEST_F(QuvDeskToolTest, PinThatIsNoPinLeavesTheFileAlone)
{
    WriteSample(QStringLiteral("QuvDesk.dat"), ObjArXML);
    const QString file = Path(QStringLiteral("QuvDesk.dat"));
    // A valid PIN is stored first, so that the unchanged bytes below also prove that a refused
    // entry does not wipe the PIN already set.
    ASSERT_EQ(Run({"pin", file}, "1357\n").exitCode, 0);
    QFile before(file);
    ASSERT_TRUE(before.open(QIODevice::ReadOnly));
    const QByteArray bytes = before.readAll();
    // Three digits are one too few, 13 are one too many, and a letter or a leading blank is
    // refused as well, so the input is not trimmed into a valid PIN.
    for (const char *input : {"123\n", "12a45\n", "1234567890123\n", " 1234\n"}) {
        const ToolRun run = Run({"pin", file}, input);
        EXPECT_EQ(run.exitCode, 1) << input;
        EXPECT_TRUE(run.err.contains(QStringLiteral("4 to 12 digits"))) << run.err.toStdString();
        // A save puts a new file in place by renaming, so the path is opened afresh each time; the
        // handle in before would go on reading the old file.
        QFile after(file);
        ASSERT_TRUE(after.open(QIODevice::ReadOnly));
        EXPECT_EQ(after.readAll(), bytes) << input;
    }
    // The PIN is valid here, which leaves the missing file as the only reason for exit code 1.
    EXPECT_EQ(Run({"pin", Path(QStringLiteral("missing.dat"))}, "1234\n").exitCode, 1);
}

struct BadInput {
    const char *name;
    QByteArray bytes; // null: no file at all
    const char *reason;
};

// QuvDeskToolTest already derives from testing::Test, so only WithParamInterface is added;
// TestWithParam would bring in a second Test base.
class QuvDeskToolBadInputTest : public QuvDeskToolTest, public ::testing::WithParamInterface<BadInput> {};

TEST_P(QuvDeskToolBadInputTest, OneLineOnStandardErrorAndExitOne)
{
    const QString file = Path(QStringLiteral("bad.dat"));
    // An array that is empty but not null is still written, as a file of zero bytes; only a null
    // one leaves the path without a file.
    if (!GetParam().bytes.isNull())
        WriteFile(QStringLiteral("bad.dat"), GetParam().bytes);
    for (const char *command : {"dump", "list"}) {
        const ToolRun run = Run({QString::fromLatin1(command), file});
        EXPECT_EQ(run.exitCode, 1) << command;
        EXPECT_TRUE(run.err.startsWith(QStringLiteral("QuvDeskTool: ") + file + QStringLiteral(": ")))
            << run.err.toStdString();
        // Exactly one line break means exactly one line of message, with nothing from a parser or
        // library mixed in.
        EXPECT_EQ(run.err.count(QLatin1Char('\n')), 1) << run.err.toStdString();
        EXPECT_TRUE(run.err.contains(QString::fromLatin1(GetParam().reason))) << run.err.toStdString();
    }
}

// The length of 20 has to be given because the data contains zero bytes; taken as a C string it
// would end after the fifth byte.
QByteArray BinaryHeaderOnly()
{
    // Signature and a size word that claims more than the file holds.
    return QByteArray("\xFF\xCC\xFF\xF0\x40\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x01\x00\x00\x00", 20);
}

// The name field becomes part of the test name, so it has to be unique and made of letters and
// digits only.
INSTANTIATE_TEST_SUITE_P(Files, QuvDeskToolBadInputTest,
                         ::testing::Values(BadInput{"Missing", QByteArray(), "no such file"},
                                           BadInput{"NotAnArchive", "plain text, no markup", ""},
                                           BadInput{"DamagedBinary", BinaryHeaderOnly(), "not a valid archive"},
                                           BadInput{"EmptyFile", QByteArray(""), ""}),
                         [](const auto &info) { return std::string(info.param.name); });

// A data file this account may not read is reported as such, never as missing: a file of mode 000, and a file in a
// folder the account may not search. Modes do not stop root, so as root the tool runs as nobody.
struct UnreadableCase {
    const char *name;
    QFile::Permissions folder;
    QFile::Permissions file;
};

class QuvDeskToolUnreadableTest : public QuvDeskToolTest, public ::testing::WithParamInterface<UnreadableCase> {};

TEST_P(QuvDeskToolUnreadableTest, SaysPermissionDenied)
{
    const QFile::Permissions open = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup |
                                    QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther;
    // QTemporaryDir creates its folder for the owner alone. Without this step the nobody account
    // would already be stopped here, and the modes set on the inner folder and the file would not
    // matter.
    ASSERT_TRUE(QFile::setPermissions(dir.path(), open)); // the way to the shared folder
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("shared")));
    const QString folder = Path(QStringLiteral("shared"));
    const QString file = folder + QStringLiteral("/QuvDesk.dat");
    {
        TpcMgr mgr(folder);
        mgr.Add(std::make_unique<TpcItem>());
        ASSERT_TRUE(mgr.Save(file, ObjArXML));
    }
    // The modes come last, after the file has been saved, since they may shut out the account that
    // runs the test as well.
    ASSERT_TRUE(QFile::setPermissions(file, GetParam().file));
    ASSERT_TRUE(QFile::setPermissions(folder, GetParam().folder));
    for (const char *command : {"dump", "list"}) {
        const QStringList args{QString::fromLatin1(command), file};
        // The "--" ends the options of runuser, so that whatever follows the tool's path reaches
        // the tool unchanged.
        const ToolRun run = geteuid() == 0 ? RunTool(QStringLiteral("runuser"),
                                                     QStringList{"-u", "nobody", "--", QUVDESKTOOL_PATH} + args)
                                           : Run(args);
        EXPECT_EQ(run.exitCode, 1) << command;
        EXPECT_TRUE(run.err.contains(QStringLiteral("Permission denied"))) << run.err.toStdString();
        // A simple existence check also answers no when the folder may not be searched, so a tool
        // that relied on it would wrongly report the file as missing.
        EXPECT_FALSE(run.err.contains(QStringLiteral("no such file"))) << run.err.toStdString();
    }
    QFile::setPermissions(folder, open | QFile::WriteOwner); // so that the folder can be removed
}

INSTANTIATE_TEST_SUITE_P(Files, QuvDeskToolUnreadableTest,
                         ::testing::Values(UnreadableCase{"FileOfMode000",
                                                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                                              QFile::ReadOther | QFile::ExeOther,
                                                          QFile::Permissions()},
                                           UnreadableCase{"FolderNotSearchable",
                                                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner,
                                                          QFile::ReadOwner | QFile::WriteOwner}),
                         [](const auto &info) { return std::string(info.param.name); });

// The count is checked against what so small a file can hold. It has to be refused with a message
// that names it, not met by creating 99999999 items.
TEST_F(QuvDeskToolTest, ListRefusesCountTheFileCannotHold)
{
    WriteFile(QStringLiteral("big.dat"), R"(<X><Items Count="99999999"/></X>)");
    const ToolRun run = Run({QStringLiteral("list"), Path(QStringLiteral("big.dat"))});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_TRUE(run.err.contains(QStringLiteral("item count 99999999"))) << run.err.toStdString();
}

TEST_F(QuvDeskToolTest, ConvertToUnwritablePlaceFails)
{
    WriteSample(QStringLiteral("a.dat"), ObjArXML);
    // A regular file takes the place of the folder, so creating out.dat below it fails for every
    // account, root included, which a read-only folder would not ensure.
    WriteFile(QStringLiteral("file"), "x");
    const ToolRun run = Run({"convert", "--to", "xml", Path("a.dat"), Path("file") + "/out.dat"});
    EXPECT_EQ(run.exitCode, 1);
    // The message has to name the target that could not be written, not the source, which is fine.
    EXPECT_TRUE(run.err.startsWith(QStringLiteral("QuvDeskTool: ") + Path("file") + "/out.dat: "));
}

// No arguments at all give 2, whereas a convert line that has all its parts but asks for json ends
// with 1.
TEST_F(QuvDeskToolTest, UsageErrors)
{
    EXPECT_EQ(Run({}).exitCode, 2);
    EXPECT_EQ(Run({"convert", "--to", "json", "a", "b"}).exitCode, 1);
}

// Command lines that are wrong as such: exit code 2, the reason on standard error, nothing done or printed.
const QList<QStringList> BadCommandLines = {
    {"frob"},
    {"--bogus"},
    {"list"},
    {"list", "a.dat", "b.dat"},
    {"list", "--colour", "a.dat"},
    {"dump"},
    {"dump", "a.dat", "--json"},
    {"convert", "a.dat", "b.dat"},
    {"convert", "--to"},
    {"login", "a.dat"},
    {"pin"},
    {"add", "a.dat", "n"},
    {"add", "a.dat", "n", "r", "--zoom"},
    {"set", "a.dat"},
    {"set", "a.dat", "0", "--password", "secret"},
    {"remove", "a.dat", "0", "1"},
    {"default"},
    {"fleet"},
    {"fleet", "mqtt://127.0.0.1:1", "extra"},
    {"fleet", "mqtt://127.0.0.1:1", "--root"},
    {"fleet", "--watcher", "mqtt://127.0.0.1:1"},
    {"send", "mqtt://127.0.0.1:1", "p1"},
    {"send", "mqtt://127.0.0.1:1", "p1", R"({"cmd":"reload"})", "--output", "x.png"},
    {"send", "mqtt://127.0.0.1:1", "p1", R"({"cmd":"screenshot"})", "--output"},
    {"keygen"},
    {"keygen", "a.key", "b.key"},
    {"keygen", "a.key", "--comment"},
    {"remote", "mqtt://127.0.0.1:1", "p1"},
    {"remote", "mqtt://127.0.0.1:1", "p1", "fly"},
    {"remote", "mqtt://127.0.0.1:1", "p1", "item-remove"},
    {"remote", "mqtt://127.0.0.1:1", "p1", "item-remove", "1", "2"},
    {"remote", "mqtt://127.0.0.1:1", "p1", "item-default", "first"},
    {"remote", "mqtt://127.0.0.1:1", "p1", "item-add", "name", "reg", "--password"},
    {"remote", "mqtt://127.0.0.1:1", "p1", "item-add", "name", "reg", "--name", "other"},
    {"remote", "mqtt://127.0.0.1:1", "p1", "item-remove", "1", "--zoom", "1"},
    {"remote", "mqtt://127.0.0.1:1", "p1", "item-set", "1", "--zoom", "2"},
    {"remote", "mqtt://127.0.0.1:1", "p1", "config-set", "Screen"},
    {"remote", "mqtt://127.0.0.1:1", "p1", "config-set", "Screen", "1", "--unset"},
    {"remote", "mqtt://127.0.0.1:1", "p1", "config-get", "--unset"},
    {"remote", "mqtt://127.0.0.1:1", "p1", "pin-set", "1234"},
};

TEST_F(QuvDeskToolTest, BadCommandLinesExitTwo)
{
    // Each list is copied because its file names are rewritten below; line keeps the short form
    // for the failure messages.
    for (QStringList args : BadCommandLines) {
        const QString line = args.join(QLatin1Char(' '));
        for (QString &arg : args) {
            // Names that look like files are moved into the temporary folder, so that a file
            // written by mistake lands where the final check for an empty folder finds it.
            if (arg.endsWith(QLatin1String(".dat")) || arg.endsWith(QLatin1String(".key")) ||
                arg.endsWith(QLatin1String(".png")))
                arg = Path(arg);
        }
        // The input would do as a PIN, so a verb that wrongly went ahead and read it would not be
        // stopped by empty input and could show itself by writing or printing.
        const ToolRun run = Run(args, "1234\n");
        EXPECT_EQ(run.exitCode, 2) << line.toStdString() << ": " << run.err.toStdString();
        EXPECT_TRUE(run.out.isEmpty()) << line.toStdString() << ": " << run.out.toStdString();
        EXPECT_TRUE(run.err.startsWith(QStringLiteral("QuvDeskTool"))) << line.toStdString();
    }
    EXPECT_TRUE(QDir(dir.path()).isEmpty()) << "a bad command line wrote a file";
}

// Help and version must win over everything else on the line: they end with 0 even where required
// arguments are absent, and they leave standard error empty and the folder untouched.
TEST_F(QuvDeskToolTest, EveryVerbHasHelpAndVersion)
{
    const ToolRun version = Run({"--version"});
    ASSERT_EQ(version.exitCode, 0);
    EXPECT_TRUE(version.out.startsWith(QStringLiteral("QuvDeskTool "))) << version.out.toStdString();
    EXPECT_EQ(Run({"--help"}).exitCode, 0);
    for (const char *verb : {"dump", "list", "convert", "login", "add", "set", "remove", "default", "pin", "fleet",
                             "send", "remote", "keygen"}) {
        for (const char *help : {"--help", "-h"}) {
            // After an argument too, which is never read as a file.
            for (const QStringList &args : {QStringList{verb, help}, QStringList{verb, Path("x.dat"), help}}) {
                const ToolRun run = Run(args);
                EXPECT_EQ(run.exitCode, 0) << verb << ' ' << help << ": " << run.err.toStdString();
                EXPECT_TRUE(run.out.startsWith(QStringLiteral("Usage: QuvDeskTool %1 [options]").arg(verb)))
                    << run.out.toStdString();
                EXPECT_TRUE(run.err.isEmpty()) << run.err.toStdString();
            }
        }
        const ToolRun run = Run({verb, "--version"});
        EXPECT_EQ(run.exitCode, 0) << verb;
        // The version asked for after a verb must be the same text, byte for byte, as the one
        // without a verb.
        EXPECT_EQ(run.out, version.out) << verb;
    }
    EXPECT_TRUE(QDir(dir.path()).isEmpty());
    EXPECT_TRUE(Run({"send", "--help"}).out.contains(QStringLiteral("--output <FILE>")));
}

TEST_F(QuvDeskToolTest, OptionsStandBeforeOrAfterTheArguments)
{
    WriteSample(QStringLiteral("a.dat"), ObjArXML);
    const QString file = Path(QStringLiteral("a.dat"));
    const ToolRun before = Run({"list", "--json", file});
    const ToolRun after = Run({"list", file, "--json"});
    ASSERT_EQ(after.exitCode, 0) << after.err.toStdString();
    EXPECT_EQ(after.out, before.out);
    // Equal output alone would also result if --json were ignored in both places; the opening
    // bracket shows that it took effect.
    EXPECT_TRUE(after.out.startsWith(QLatin1Char('['))) << after.out.toStdString();

    ASSERT_EQ(Run({"convert", file, Path("b.dat"), "--to", "bin"}).exitCode, 0);
    EXPECT_EQ(Run({"list", Path("b.dat")}).out, SampleListing);
    // Options with values stand before, and after, the two arguments, so "1" must go to --zoom and
    // "0" must remain the position.
    const ToolRun set = Run({"set", "--zoom", "1", file, "0", "--full-screen", "1"});
    ASSERT_EQ(set.exitCode, 0) << set.err.toStdString();
    TpcMgr mgr(dir.path());
    ASSERT_TRUE(mgr.Load(file));
    EXPECT_TRUE(mgr.Item(0)->UseZoom);
    EXPECT_TRUE(mgr.Item(0)->AutoFullScreen);
    // After "--" everything is an argument.
    const ToolRun dashes = Run({"list", "--", "--json"});
    // Here --json is taken for the path of a file, so the run ends as a file error with 1 and not
    // as a usage error with 2.
    EXPECT_EQ(dashes.exitCode, 1);
    EXPECT_TRUE(dashes.err.startsWith(QStringLiteral("QuvDeskTool: --json: "))) << dashes.err.toStdString();
}

} // namespace

namespace {

// Adds a service process of its own to every test, so a login never leaves the machine and no
// state carries over between tests.
class QuvDeskToolLoginTest : public QuvDeskToolTest {
  protected:
    // A fatal failure in SetUp keeps the test body from running, so a service that did not start
    // is reported once, with its own error output.
    void SetUp() override { ASSERT_TRUE(cloud.Started()) << cloud.ErrorOutput().toStdString(); }

    // A data file with one item of the stand-in service.
    QString WriteItem(const QString &regName, const QString &password, qint32 type)
    {
        TpcMgr mgr(dir.path());
        auto item = std::make_unique<TpcItem>();
        item->Name = regName;
        item->RegName = regName;
        item->RegPass = password;
        item->Type = type;
        // All three server addresses are set to the local service, so that no step of a login
        // falls back to another host.
        item->CustGUIServer = cloud.HttpBase();
        item->CustGroupServer = cloud.HttpBase();
        item->CustQuvServer = cloud.HttpBase();
        mgr.Add(std::move(item));
        // EXPECT_TRUE is used because ASSERT_TRUE cannot stand in a function that returns a value;
        // the path is returned even if the save failed.
        EXPECT_TRUE(mgr.Save(Path(QStringLiteral("QuvDesk.dat")), ObjArAuto));
        return Path(QStringLiteral("QuvDesk.dat"));
    }

    FakeCloudProcess cloud{QStringLiteral(FAKECLOUD_ACCOUNTS)};
};

// The first line is the type, the second the page to open. The session id is replaced by *** so
// that the output can be shown or logged without giving access.
TEST_F(QuvDeskToolLoginTest, PrintsTypeAndPageWithSessionHidden)
{
    const ToolRun run = Run({"login", WriteItem("演示项目", "密码1", ItemTypeLumiface), "0"});
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_EQ(run.out, "Lumiface\n" + cloud.HttpBase() + "/Gui?SID=***\n");
}

// The item is saved with an unknown type, yet the output names a definite one and the page that
// goes with it, so the type is settled before the login. The password contains & and =, which
// separate fields in URL-encoded text and must not split it.
TEST_F(QuvDeskToolLoginTest, SettlesAnUnknownTypeFirst)
{
    const ToolRun run = Run({"login", WriteItem("一号车间", "g&P=x", ItemTypeUnknown), "0"});
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_EQ(run.out, "设备组\n" + cloud.HttpBase() + "/sg?SID=***\n");
}

// The service's refusal is a result, so code and text go to standard output while the exit code is
// 1. The password that was tried must not be repeated there.
TEST_F(QuvDeskToolLoginTest, FailedLoginPrintsCodeAndText)
{
    const ToolRun run = Run({"login", WriteItem("10086001", "wrong", ItemTypeDevice), "0"});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.out, QStringLiteral("设备\nErrorCode: 2\nErrorText: 密码错误\nMessage: 密码错误（代码 2）\n"));
    EXPECT_FALSE(run.out.contains(QStringLiteral("wrong")));
}

TEST_F(QuvDeskToolLoginTest, PositionOutsideTheListIsBadInput)
{
    const QString file = WriteItem("演示项目", "密码1", ItemTypeLumiface);
    // The file holds one item, so 0 is the only valid position: "1" is just past the end, "-1"
    // must not be taken for an unknown option, which would give 2, and "x" is no number.
    for (const char *position : {"1", "-1", "x"}) {
        const ToolRun run = Run({"login", file, position});
        EXPECT_EQ(run.exitCode, 1) << position;
        EXPECT_TRUE(run.err.startsWith("QuvDeskTool: " + file + ": no item at position")) << run.err.toStdString();
    }
}

} // namespace
