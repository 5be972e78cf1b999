// The provisioning verbs of QuvDeskTool, run as a script would, against the stand-in service.
#include "FakeCloudProcess.h"
#include "items/ItemManager.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include "ToolRun.h"

#include <gtest/gtest.h>

namespace {

// Each test gets its own service process and an empty folder. The data file does not exist until
// the first successful add.
class ProvisionTest : public ::testing::Test {
  protected:
    // The service is started by the member initialiser below; this only stops the test when that
    // failed.
    void SetUp() override { ASSERT_TRUE(cloud.Started()) << cloud.ErrorOutput().toStdString(); }

    // Runs the tool with input on its standard input.
    ToolRun Run(const QStringList &args, const QByteArray &input = {})
    {
        return RunTool(QStringLiteral(QUVDESKTOOL_PATH), args, input);
    }

    // A missing file and an empty one both give empty bytes, so tests that care about existence
    // ask QFile::exists instead.
    QByteArray Bytes() const
    {
        QFile file(data);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    // A file with the stand-in's Lumiface project (settled by login) and a device stored without one.
    void AddTwo()
    {
        // The password is a line on standard input, and the position of the new item is the whole
        // of standard output: 0 here, 1 for the device.
        const ToolRun project = Run({"add", data, "车间看板", "演示项目", "--server", cloud.HttpBase()}, "密码1\n");
        ASSERT_EQ(project.exitCode, 0) << project.err.toStdString();
        EXPECT_EQ(project.out, "0\n");
        // The four flags are each the opposite of the values an item gets without options, so an
        // ignored option shows when the file is read back. The spaces and the carriage return
        // around the password must be dropped: it is stored as "p".
        const ToolRun device = Run({"add",
                                    data,
                                    "",
                                    "20001",
                                    "--type",
                                    "device",
                                    "--gui-server",
                                    "http://gui.test:81",
                                    "--quv-server",
                                    "https://quv.test:7443",
                                    "--group-server",
                                    "http://group.test",
                                    "--keep-login",
                                    "0",
                                    "--full-screen",
                                    "1",
                                    "--switch-full-screen",
                                    "0",
                                    "--zoom",
                                    "1"},
                                   "  p  \r\n");
        ASSERT_EQ(device.exitCode, 0) << device.err.toStdString();
        EXPECT_EQ(device.out, "1\n");
    }

    QTemporaryDir dir;
    // Initialised from dir, so it has to stay declared after it.
    QString data = dir.filePath(QStringLiteral("QuvDesk.dat"));
    FakeCloudProcess cloud{QStringLiteral(FAKECLOUD_ACCOUNTS)};
};

TEST_F(ProvisionTest, AddedItemsReadBackWithEveryField)
{
    AddTwo();
    // Reads the file through the manager, not the tool's list command, so a mistake in the tool's
    // output cannot hide one in what it stored.
    TpcMgr mgr(dir.path());
    ASSERT_TRUE(mgr.Load(data)) << mgr.LastError.toStdString();
    ASSERT_EQ(mgr.Count(), 2);

    const TpcItem &project = *mgr.Item(0);
    EXPECT_EQ(project.Name, QStringLiteral("车间看板"));
    EXPECT_EQ(project.RegName, QStringLiteral("演示项目"));
    EXPECT_EQ(project.RegPass, QStringLiteral("密码1"));
    EXPECT_EQ(project.Type, ItemTypeLumiface); // settled by the login
    EXPECT_TRUE(project.AutoKeepLog);          // the item editor's starting values
    EXPECT_TRUE(project.SwitchFullScreen);
    EXPECT_FALSE(project.AutoFullScreen);
    EXPECT_FALSE(project.UseZoom);
    // The single --server option fills all three addresses.
    for (const QString &server : {project.CustGUIServer, project.CustQuvServer, project.CustGroupServer})
        EXPECT_EQ(server, cloud.HttpBase());

    const TpcItem &device = *mgr.Item(1);
    EXPECT_EQ(device.Name, QStringLiteral("设备20001")); // empty display name: the editor's rule
    EXPECT_EQ(device.RegName, QStringLiteral("20001"));
    EXPECT_EQ(device.RegPass, QStringLiteral("p"));
    EXPECT_EQ(device.Type, ItemTypeDevice);
    EXPECT_FALSE(device.AutoKeepLog);
    EXPECT_TRUE(device.AutoFullScreen);
    EXPECT_FALSE(device.SwitchFullScreen);
    EXPECT_TRUE(device.UseZoom);
    EXPECT_EQ(device.CustGUIServer, QStringLiteral("http://gui.test:81"));
    EXPECT_EQ(device.CustQuvServer, QStringLiteral("https://quv.test:7443"));
    EXPECT_EQ(device.CustGroupServer, QStringLiteral("http://group.test"));

    // The file holds the passwords, so neither the group nor others may have read permission. Only
    // the read bits are checked.
    EXPECT_EQ(QFile(data).permissions() & (QFile::ReadOther | QFile::ReadGroup), QFile::Permissions());
}

TEST_F(ProvisionTest, SetDefaultRemoveAndJsonList)
{
    AddTwo();
    // In set, --password is a switch without a value: the next argument is already another option,
    // and the new password comes from standard input.
    ToolRun run = Run({"set", data, "1", "--password", "--zoom", "0", "--name", "锅炉", "--type", "group"}, "new-pw\n");
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    // Making an item the default moves it to the front: the device goes from position 1 to 0 and
    // the project from 0 to 1, as the checks below read them.
    ASSERT_EQ(Run({"default", data, "1"}).exitCode, 0);
    {
        TpcMgr mgr(dir.path());
        ASSERT_TRUE(mgr.Load(data));
        ASSERT_EQ(mgr.Count(), 2);
        EXPECT_EQ(mgr.Item(0)->Name, QStringLiteral("锅炉"));
        EXPECT_EQ(mgr.Item(0)->RegPass, QStringLiteral("new-pw"));
        EXPECT_EQ(mgr.Item(0)->Type, ItemTypeGroup);
        EXPECT_FALSE(mgr.Item(0)->UseZoom);
        EXPECT_TRUE(mgr.Item(0)->AutoFullScreen); // options not given stay
        EXPECT_EQ(mgr.Item(1)->Name, QStringLiteral("车间看板"));
    }
    // Position 0 is now the renamed device. The project that remains moves up, so the list must
    // report it at position 0 again.
    ASSERT_EQ(Run({"remove", data, "0"}).exitCode, 0);

    run = Run({"list", "--json", data});
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    // Output that is not valid JSON parses to an empty array and fails the size check, which
    // prints what the tool wrote.
    const QJsonArray items = QJsonDocument::fromJson(run.out.toUtf8()).array();
    ASSERT_EQ(items.size(), 1) << run.out.toStdString();
    const QJsonObject item = items[0].toObject();
    EXPECT_EQ(item[QStringLiteral("position")].toInt(), 0);
    EXPECT_EQ(item[QStringLiteral("name")].toString(), QStringLiteral("车间看板"));
    EXPECT_EQ(item[QStringLiteral("regName")].toString(), QStringLiteral("演示项目"));
    EXPECT_EQ(item[QStringLiteral("type")].toInt(), ItemTypeLumiface);
    EXPECT_EQ(item[QStringLiteral("typeText")].toString(), QStringLiteral("Lumiface"));
    EXPECT_TRUE(item[QStringLiteral("keepLogin")].toBool());
    EXPECT_EQ(item[QStringLiteral("guiServer")].toString(), cloud.HttpBase());
    // The listing must not reveal the password that AddTwo stored for this project.
    EXPECT_FALSE(run.out.contains(QStringLiteral("密码1")));
}

TEST_F(ProvisionTest, SetWithNewPasswordLogsInAgainAndSettlesTheType)
{
    // With --type given the add succeeds although "x" is not the account's password, so the item
    // starts with a wrong type and a wrong password for the next step to correct.
    ASSERT_EQ(Run({"add", data, "g", "一号车间", "--type", "lumiface", "--server", cloud.HttpBase()}, "x\n").exitCode,
              0);
    // No --type this time, so the login decides, and Lumiface becomes group. The password contains
    // & and =, which separate fields in form data, so it must reach the service as one value.
    const ToolRun run = Run({"set", data, "0", "--password"}, "g&P=x\n");
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    TpcMgr mgr(dir.path());
    ASSERT_TRUE(mgr.Load(data));
    EXPECT_EQ(mgr.Item(0)->Type, ItemTypeGroup);
    EXPECT_EQ(mgr.Item(0)->RegPass, QStringLiteral("g&P=x"));
}

// One refused command line. Exit code 1 stands for a value or a state that is refused, such as a
// used name or a failed login, and 2 for a command line that is itself wrong, such as an unknown
// option.
struct Refusal {
    const char *name;
    QStringList args; // "@" stands for the data file, "#" for the stand-in's address
    QByteArray input;
    int exitCode;
    // Only a part of standard error, so the rest of the message may change.
    const char *reason;
};

// Adds the parameter to the existing fixture, so the table cases share its service, data file and
// helpers with the plain tests.
class ProvisionRefusalTest : public ProvisionTest, public ::testing::WithParamInterface<Refusal> {};

TEST_P(ProvisionRefusalTest, LeavesTheFileByteForByte)
{
    AddTwo();
    // Taken after AddTwo, so a refusal is tested on a file with two items, not on an empty folder.
    const QByteArray before = Bytes();
    QStringList args = GetParam().args;
    for (QString &arg : args) {
        // "@" counts only as a whole argument, while "#" is replaced wherever it occurs.
        if (arg == QLatin1String("@"))
            arg = data;
        arg.replace(QLatin1Char('#'), cloud.HttpBase());
    }
    const ToolRun run = Run(args, GetParam().input);
    EXPECT_EQ(run.exitCode, GetParam().exitCode) << run.err.toStdString();
    EXPECT_TRUE(run.err.contains(QString::fromUtf8(GetParam().reason))) << run.err.toStdString();
    // Scripts get exactly one line for a refused value. Errors of usage, code 2, are free to print
    // more.
    if (GetParam().exitCode == 1) {
        EXPECT_EQ(run.err.count(QLatin1Char('\n')), 1) << run.err.toStdString();
    }
    // A successful add prints a position here, so a refused one must not leave anything a script
    // could take for it.
    EXPECT_TRUE(run.out.isEmpty()) << run.out.toStdString();
    EXPECT_EQ(Bytes(), before);
}

INSTANTIATE_TEST_SUITE_P(
    Inputs, ProvisionRefusalTest,
    ::testing::Values(
        Refusal{"LongPassword", {"add", "@", "n", "20002", "--type", "device"}, "12345678901234567\n", 1, "16"},
        Refusal{"LongPasswordInSet", {"set", "@", "1", "--password"}, "12345678901234567\n", 1, "16"},
        Refusal{"EmptyPassword", {"add", "@", "n", "20002", "--type", "device"}, "  \n", 1, "项目名称和密码不可为空"},
        Refusal{"NoPasswordLine", {"add", "@", "n", "20002", "--type", "device"}, "", 1, "项目名称和密码不可为空"},
        Refusal{
            "DuplicateNameInAdd", {"add", "@", "设备20001", "20002", "--type", "device"}, "p\n", 1, "显示名已被使用"},
        Refusal{"DuplicateNameInSet", {"set", "@", "0", "--name", "设备20001"}, "", 1, "显示名已被使用: 设备20001"},
        Refusal{"BadUrl", {"add", "@", "n", "20002", "--server", "ftp://x"}, "p\n", 1, "服务器地址无效"},
        Refusal{"UrlWithoutHost", {"set", "@", "1", "--gui-server", "http://"}, "", 1, "服务器地址无效"},
        Refusal{"FailedLogin", {"add", "@", "n", "演示项目", "--server", "#"}, "wrong\n", 1, "登录错误"},
        Refusal{"UnknownOption", {"add", "@", "n", "20002", "--colour", "red"}, "p\n", 2, "Unknown option 'colour'"},
        Refusal{"PasswordOnCommandLine",
                {"add", "@", "n", "20002", "--password", "p"},
                "p\n",
                2,
                "Unknown option 'password'"},
        Refusal{"BadFlag", {"set", "@", "1", "--zoom", "yes"}, "", 2, "bad value yes for --zoom"},
        Refusal{"BadType", {"set", "@", "1", "--type", "printer"}, "", 2, "--type"},
        Refusal{"MissingValue", {"set", "@", "1", "--zoom"}, "", 2, "Missing value after '--zoom'"},
        Refusal{"NoSuchPosition", {"remove", "@", "2"}, "", 1, "no item at position 2"},
        Refusal{"PositionNoNumber", {"default", "@", "first"}, "", 1, "no item at position first"},
        Refusal{"WrongArgumentCount", {"remove", "@"}, "", 2, "remove takes 2 arguments, not 1"}),
    [](const auto &info) { return std::string(info.param.name); });

// The table cases begin with an existing file; here there is none, and a refused add must not
// leave an empty one behind.
TEST_F(ProvisionTest, RefusedAddCreatesNoFile)
{
    const ToolRun run = Run({"add", data, "n", "20002", "--type", "device"}, "12345678901234567\n");
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_FALSE(QFile::exists(data));
}

// Unlike add, set needs an existing file and must not create one on the way to its error.
TEST_F(ProvisionTest, SetOnMissingFileFails)
{
    const ToolRun run = Run({"set", data, "0", "--zoom", "1"});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_TRUE(run.err.contains(QStringLiteral("no such file"))) << run.err.toStdString();
    EXPECT_FALSE(QFile::exists(data));
}

} // namespace
