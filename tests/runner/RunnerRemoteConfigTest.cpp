// The runner's configuration over the broker: QuvDeskTool remote against a real runner, broker and stand-in service.
#include "RunnerFleetFixture.h"
#include "items/ExitPin.h"

namespace {

// Drives the real QuvDeskTool as a separate process against a running panel and checks each
// command from three sides: the tool's exit code and output, the files in programDir, and the
// status the panel reports. A test first waits for a shown page, then sends its commands. Accepted
// commands must appear in the file and in the reply's effect, "now" or "next start". Refused ones
// must leave the stored state as it was, which is mostly checked by comparing bytes taken before
// the command.
class RunnerRemoteConfigTest : public RunnerSignedCommandTest {
  protected:
    // The command's own words go between the fixed broker and topic arguments and a closing --key.
    // An empty key means the fixture's secretKey, so only a test of a foreign signature passes
    // one. Passwords and PINs travel in input rather than in the arguments.
    ToolRun Remote(const QStringList &args, const QByteArray &input = {}, const QString &key = QString())
    {
        return RunTool(QStringLiteral(QUVDESKTOOL_PATH),
                       QStringList{QStringLiteral("remote"), broker.Url(), Topics.Panel} + args +
                           QStringList{QStringLiteral("--key"), key.isEmpty() ? secretKey : key},
                       input);
    }
    // Parses standard output alone, so text on standard error cannot spoil the JSON.
    static QJsonObject Reply(const ToolRun &run) { return Json(run.out.toUtf8()); }

    QString DataPath() const { return programDir.filePath(DataFileName); }
    // The raw bytes show any rewrite of the file, even one that would load to the same items. A
    // file that cannot be opened gives an empty array.
    QByteArray DataBytes() const
    {
        QFile file(DataPath());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    // The data file as the item manager reads it.
    std::unique_ptr<TpcMgr> ReadBack() const
    {
        // A new manager for each call, so the values come from the disk and not from an earlier
        // read. The check below is an EXPECT because gtest's ASSERT macros cannot be used in a
        // function that returns a value.
        auto mgr = std::make_unique<TpcMgr>(programDir.path());
        EXPECT_TRUE(mgr->Load(DataPath())) << mgr->LastError.toStdString();
        return mgr;
    }
    QByteArray ConfigBytes() const
    {
        QFile file(programDir.filePath(ConfigFileName));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    // Builds a predicate for StatusWhere. The name is copied into it, but state is kept as a bare
    // pointer, so pass a string literal or something else that outlives the predicate. A status
    // without an item yields an empty name and does not match a real one.
    static std::function<bool(const QJsonObject &)> Showing(const QString &name, const char *state = "shown")
    {
        return [name, state](const QJsonObject &status) {
            return status.value(QStringLiteral("state")) == state &&
                   status.value(QStringLiteral("item")).toObject().value(QStringLiteral("name")) == name;
        };
    }
};

TEST_F(RunnerRemoteConfigTest, ItemSetChangesTheFileAndTheShownPageLogsInWithIt)
{
    ASSERT_FALSE(StatusWhere(IsShown).isEmpty());
    const QByteArray before = DataBytes();
    // New credentials are proved by a login first, as QuvDeskTool set does: a refused one changes nothing.
    ToolRun run = Remote({QStringLiteral("item-set"), QStringLiteral("0"), QStringLiteral("--password")}, "wrong\n");
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_TRUE(run.out.contains(QStringLiteral("密码错误"))) << run.out.toStdString();
    EXPECT_EQ(DataBytes(), before);

    // With the type given there is no such login: the shown page logs in again with the new password, which the
    // service refuses...
    const QString name = QStringLiteral("一号看板");
    run = Remote({QStringLiteral("item-set"), QStringLiteral("0"), QStringLiteral("--name"), name,
                  QStringLiteral("--type"), QStringLiteral("lumiface"), QStringLiteral("--password")},
                 "wrong\n");
    ASSERT_EQ(run.exitCode, 0) << run.out.toStdString() << run.err.toStdString();
    EXPECT_EQ(Reply(run).value(QStringLiteral("effect")), QStringLiteral("now"));
    EXPECT_FALSE(run.out.contains(QStringLiteral("wrong"))) << "the password must not come back";
    std::unique_ptr<TpcMgr> stored = ReadBack();
    EXPECT_EQ(stored->Item(0)->Name, name);
    EXPECT_EQ(stored->Item(0)->RegPass, QStringLiteral("wrong"));
    // The new name is part of the condition, so a status from before the change, which carries the
    // old name, cannot satisfy it.
    const QJsonObject waiting = StatusWhere(Showing(name, "waiting"));
    ASSERT_FALSE(waiting.isEmpty()) << "the shown item did not log in again";
    EXPECT_FALSE(waiting.value(QStringLiteral("error")).toString().isEmpty());

    // ...and with the right one, which it takes.
    run = Remote({QStringLiteral("item-set"), QStringLiteral("0"), QStringLiteral("--password")}, "密码1\n");
    ASSERT_EQ(run.exitCode, 0) << run.out.toStdString() << run.err.toStdString();
    EXPECT_FALSE(StatusWhere(Showing(name)).isEmpty());
    // The newline that ended the input is not part of the stored password.
    EXPECT_EQ(ReadBack()->Item(0)->RegPass, QStringLiteral("密码1"));
}

TEST_F(RunnerRemoteConfigTest, UnsignedOrWronglySignedCommandsChangeNothing)
{
    ASSERT_FALSE(StatusWhere(IsShown).isEmpty());
    const QByteArray before = DataBytes();
    // Unsigned: through send, which signs only with --key.
    const ToolRun unsigned_ =
        RunTool(QStringLiteral(QUVDESKTOOL_PATH), {QStringLiteral("send"), broker.Url(), Topics.Panel,
                                                   QStringLiteral(R"({"cmd":"item-set","position":0,"name":"x"})")});
    EXPECT_EQ(unsigned_.exitCode, 1);
    EXPECT_TRUE(unsigned_.out.contains(QStringLiteral("signed commands only"))) << unsigned_.out.toStdString();
    // Signed with a key the panel does not know.
    const TestAdmin stranger;
    const QString strangerKey = keyDir.filePath(QStringLiteral("stranger.key"));
    QFile secret(strangerKey);
    ASSERT_TRUE(secret.open(QIODevice::WriteOnly));
    // Access is narrowed to the owner before the secret is written, so the key is at no time in a
    // file with wider permissions.
    secret.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    secret.write(SecretKeyText(stranger.Pair.Secret));
    // QFile buffers writes; closing puts the whole key on disk before the tool, another process,
    // reads it.
    secret.close();
    const ToolRun wrong = Remote({QStringLiteral("item-remove"), QStringLiteral("0")}, {}, strangerKey);
    EXPECT_EQ(wrong.exitCode, 1);
    EXPECT_TRUE(wrong.out.contains(QStringLiteral("does not know"))) << wrong.out.toStdString();
    // One comparison covers both refusals, the unsigned rename and the removal with the unknown
    // key.
    EXPECT_EQ(DataBytes(), before);
}

TEST_F(RunnerRemoteConfigTest, ConfigSetTakesTheListedKeysOnlyAndConfigGetShowsNoPassword)
{
    ASSERT_FALSE(StatusWhere(IsShown).isEmpty());
    const QByteArray before = ConfigBytes();
    for (const char *key : {"MqttUrl", "FleetCommandKey", "FleetRemoteConfig", "MainHost", "DevMode"}) {
        const ToolRun run =
            Remote({QStringLiteral("config-set"), QString::fromLatin1(key), QStringLiteral("mqtt://elsewhere")});
        EXPECT_EQ(run.exitCode, 1) << key;
        EXPECT_TRUE(run.out.contains(QStringLiteral("cannot be set from the fleet"))) << run.out.toStdString();
    }
    ToolRun run = Remote({QStringLiteral("config-set"), QStringLiteral("OnScreenKeyboard"), QStringLiteral("xterm")});
    EXPECT_EQ(run.exitCode, 1) << "a program to run";
    // Covers all six refused settings at once, the five in the loop and the keyboard program.
    EXPECT_EQ(ConfigBytes(), before);

    // The key is typed in lower case on purpose: it is matched without regard to case and stored
    // in its listed spelling, as the check for DisplayWakeMinutes shows.
    run = Remote({QStringLiteral("config-set"), QStringLiteral("displaywakeminutes"), QStringLiteral("7")});
    ASSERT_EQ(run.exitCode, 0) << run.out.toStdString() << run.err.toStdString();
    EXPECT_EQ(Reply(run).value(QStringLiteral("effect")), QStringLiteral("next start"));
    // The new line is added behind the existing content, which must stay byte for byte.
    EXPECT_TRUE(ConfigBytes().startsWith(before));
    EXPECT_TRUE(ConfigBytes().contains("\nDisplayWakeMinutes=7\n")) << ConfigBytes().toStdString();

    run = Remote({QStringLiteral("config-get")});
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    const QJsonObject got = Reply(run);
    EXPECT_EQ(got.value(QStringLiteral("items")).toArray().size(), 3);
    EXPECT_EQ(got.value(QStringLiteral("config")).toObject().value(QStringLiteral("DisplayWakeMinutes")),
              QStringLiteral("7"));
    EXPECT_FALSE(run.out.contains(QStringLiteral("密码1"))) << run.out.toStdString();

    run = Remote({QStringLiteral("config-set"), QStringLiteral("DisplayWakeMinutes"), QStringLiteral("--unset")});
    ASSERT_EQ(run.exitCode, 0) << run.out.toStdString();
    // Unsetting takes out the whole added line, leaving no empty line or bare key behind.
    EXPECT_EQ(ConfigBytes(), before);
}

TEST_F(RunnerRemoteConfigTest, ANewDefaultIsShownAtOnceOtherChangesAtTheNextStart)
{
    ASSERT_FALSE(StatusWhere(IsShown).isEmpty());
    // Positions count from 0, so this picks the second item. It moves to position 0, where the
    // stored list is checked at the end.
    ToolRun run = Remote({QStringLiteral("item-default"), QStringLiteral("1")});
    ASSERT_EQ(run.exitCode, 0) << run.out.toStdString() << run.err.toStdString();
    EXPECT_EQ(Reply(run).value(QStringLiteral("effect")), QStringLiteral("now"));
    EXPECT_FALSE(StatusWhere(Showing(QStringLiteral("看板 plain"))).isEmpty());

    run = Remote({QStringLiteral("item-add"), QStringLiteral("新看板"), QStringLiteral("fill"),
                  QStringLiteral("--gui-server"), cloud->HttpBase()},
                 "p\n");
    ASSERT_EQ(run.exitCode, 0) << run.out.toStdString() << run.err.toStdString();
    EXPECT_EQ(Reply(run).value(QStringLiteral("effect")), QStringLiteral("next start"));
    // The list held three items at positions 0 to 2, so the added one lands at 3.
    EXPECT_EQ(Reply(run).value(QStringLiteral("position")), 3);
    // Removing position 2 moves the added item from 3 to 2, which is why the count is 3 again and
    // the checks below look for it at 2.
    run = Remote({QStringLiteral("item-remove"), QStringLiteral("2")});
    ASSERT_EQ(run.exitCode, 0) << run.out.toStdString() << run.err.toStdString();
    const std::unique_ptr<TpcMgr> stored = ReadBack();
    ASSERT_EQ(stored->Count(), 3);
    EXPECT_EQ(stored->Item(0)->Name, QStringLiteral("看板 plain"));
    EXPECT_EQ(stored->Item(2)->Name, QStringLiteral("新看板"));
    EXPECT_EQ(stored->Item(2)->Type, ItemTypeLumiface) << "settled by the panel's login";
    EXPECT_EQ(stored->Item(2)->RegPass, QStringLiteral("p"));
}

TEST_F(RunnerRemoteConfigTest, PinSetStoresTheHashMadeByTheTool)
{
    ASSERT_FALSE(StatusWhere(IsShown).isEmpty());
    const ToolRun run = Remote({QStringLiteral("pin-set")}, "4321\n");
    ASSERT_EQ(run.exitCode, 0) << run.out.toStdString() << run.err.toStdString();
    const QString hash = ReadBack()->SysSetting.ExitPin;
    EXPECT_EQ(CheckExitPin(hash, QStringLiteral("4321")), TExitPinCheck::Match);
    // Goes through send with the valid key, so the signature is good and the refusal can only
    // concern the hash field. The remote pin-set above would have hashed the PIN itself.
    const ToolRun bad = RunTool(QStringLiteral(QUVDESKTOOL_PATH), {QStringLiteral("send"), broker.Url(), Topics.Panel,
                                                                   QStringLiteral(R"({"cmd":"pin-set","hash":"4321"})"),
                                                                   QStringLiteral("--key"), secretKey});
    EXPECT_EQ(bad.exitCode, 1) << "a PIN in the clear is no hash";
    // The refused command must also leave the earlier PIN in force, not clear it.
    EXPECT_EQ(ReadBack()->SysSetting.ExitPin, hash);
}

} // namespace
