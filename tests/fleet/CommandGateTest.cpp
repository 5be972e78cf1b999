/*
 * Feeds payloads to a command gate and checks which it admits, what reason it gives for a refusal
 * and whether the sender is to be answered. Admit gets the arrival topic, the payload and whether
 * the message was retained, and returns the command taken out of its envelope or an error. The
 * fixture's gate knows one administrator's key and reads its time from a variable that the tests
 * move. The gate remembers what it took, so the order of calls within a test matters. The last two
 * tests build gates of their own, one without keys and one whose key file is unusable.
 */
#include "fleet/CommandGate.h"
#include "FleetTestSupport.h"
#include "fleet/FleetProtocol.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

namespace {

const QString Topic = QStringLiteral("plant/hall1-07/cmd");
// A fixed time in seconds keeps the age limits exact, whatever the real clock says.
constexpr qint64 Now = 1'800'000'000;

// Signs at the gate's time for its topic unless told otherwise.
struct Admin : TestAdmin {
    // Two calls with the default id and time make what the gate counts as one command, so a test
    // that needs several must vary one of them.
    QByteArray Sign(const char *command, const QJsonValue &id = QStringLiteral("c1"), qint64 time = Now,
                    const QString &topic = Topic) const
    {
        return TestAdmin::Sign(command, id, time, topic);
    }
};

class CommandGateTest : public ::testing::Test {
  protected:
    Admin admin;
    // Has a working key pair that the gate is never given.
    Admin stranger;
    qint64 now = Now;
    // The lambda reads the member at each call, so changing now moves the gate's clock. Declared
    // last because its initializer uses admin's key.
    TCommandGate gate{TCommandKeys{{admin.Id, admin.Pair.Public}}, QString(), [this] { return now; }};
};

TEST_F(CommandGateTest, TakesASignedCommandOnceAndRefusesEveryOtherKind)
{
    // Kept for the table below, where the same bytes must be refused as a replay.
    const QByteArray good = admin.Sign(R"({"cmd":"reload"})");
    const TCommandGate::TAdmission taken = gate.Admit(Topic, good, false);
    EXPECT_TRUE(taken.Error.isEmpty()) << taken.Error.toStdString();
    EXPECT_EQ(ReadCommandStamp(taken.Command).Id, QJsonValue(QStringLiteral("c1")));
    EXPECT_EQ(QJsonDocument::fromJson(taken.Command).object().value(QStringLiteral("cmd")), "reload");

    // An envelope whose signed bytes were changed after signing.
    QJsonObject tampered = QJsonDocument::fromJson(admin.Sign(R"({"cmd":"reload"})", "c9")).object();
    // The result is still a well-formed command with a fresh id, so only the signature check can
    // catch the change.
    const QByteArray changed =
        QByteArray::fromBase64(tampered.value("signed").toString().toLatin1()).replace("reload", "relogin");
    tampered.insert("signed", QString::fromLatin1(changed.toBase64()));
    // The stranger's signature carrying the admin's key id.
    QJsonObject borrowed = QJsonDocument::fromJson(stranger.Sign(R"({"cmd":"reload"})", "c8")).object();
    // The gate finds the admin's public key by this id and the signature then fails against it.
    // With the stranger's own id the reason would be an unknown key, as in the row for c2.
    borrowed.insert("key", admin.Id);

    // Each reason is a fragment of the expected error, so a row passes only when it is refused for
    // its own defect. The signed rows carry different ids to keep the replay check out of the way,
    // and the times lie 301 seconds off, one past the five minutes.
    const struct {
        const char *defect;
        QByteArray payload;
        const char *reason;
    } table[] = {
        {"unsigned", R"({"cmd":"reload","id":"u1"})", "signed commands only"},
        {"replayed", good, "taken before"},
        {"signed by an unknown key", stranger.Sign(R"({"cmd":"reload"})", "c2"), "does not know"},
        {"signature of another key", QJsonDocument(borrowed).toJson(), "not valid"},
        {"bytes changed after signing", QJsonDocument(tampered).toJson(), "not valid"},
        {"older than five minutes", admin.Sign(R"({"cmd":"reload"})", "c3", Now - 301), "clock"},
        {"time far ahead", admin.Sign(R"({"cmd":"reload"})", "c4", Now + 301), "clock"},
        {"meant for another panel", admin.Sign(R"({"cmd":"reload"})", "c5", Now, "plant/hall1-08/cmd"), "meant for"},
        {"without an id", admin.Sign(R"({"cmd":"reload"})", QJsonValue(QJsonValue::Undefined)), "\"id\""},
        {"signature not base64", R"({"signed":"e30=","key":"k","signature":"%%%"})", "\"signature\""},
        {"signed part not base64", R"({"signed":7,"key":"k","signature":""})", "\"signed\""},
    };
    for (const auto &row : table) {
        const TCommandGate::TAdmission verdict = gate.Admit(Topic, row.payload, false);
        EXPECT_TRUE(verdict.Command.isEmpty()) << row.defect;
        EXPECT_TRUE(verdict.Error.contains(QLatin1String(row.reason)))
            << row.defect << ": " << verdict.Error.toStdString();
        // A live refusal is to be answered, even a replay. Repeated retained messages are the
        // exception, tested further down.
        EXPECT_TRUE(verdict.Answer) << row.defect;
    }
    // The refusal names the command's id, so that the sender hears it.
    EXPECT_EQ(gate.Admit(Topic, R"({"cmd":"reload","id":"u1"})", false).Id, QJsonValue(QStringLiteral("u1")));
}

// The topic is part of what is signed and must equal the arrival topic. Belonging to the group or
// to all panels does not help a command that arrives by another of the panel's topics.
TEST_F(CommandGateTest, ASignedCommandIsTakenOnlyOnTheTopicItWasSignedFor)
{
    const QString group = GroupCommandTopic(QStringLiteral("plant"), QStringLiteral("line1"));
    const QString all = AllCommandTopic(QStringLiteral("plant"));
    const struct {
        const char *name;
        QString signedFor;
        QString arrivedOn;
        bool taken;
    } table[] = {
        {"for its group", group, group, true},
        {"for every panel", all, all, true},
        {"for its own topic", Topic, Topic, true},
        {"for another group, on its group's topic", GroupCommandTopic(QStringLiteral("plant"), QStringLiteral("line2")),
         group, false},
        {"for another panel, on every panel's topic", QStringLiteral("plant/hall1-08/cmd"), all, false},
        {"for its group, on its own topic", group, Topic, false},
        {"for every panel, on its group's topic", all, group, false},
        {"for its group under another root", GroupCommandTopic(QStringLiteral("other"), QStringLiteral("line1")), group,
         false},
    };
    // A fresh id for each row, 1, 2 and so on, since all are signed at the same time and the gate
    // could otherwise take a later row for a replay.
    int id = 0;
    for (const auto &row : table) {
        const QByteArray command = admin.Sign(R"({"cmd":"reload"})", ++id, Now, row.signedFor);
        const TCommandGate::TAdmission verdict = gate.Admit(row.arrivedOn, command, false);
        EXPECT_EQ(verdict.Error.isEmpty(), row.taken) << row.name << ": " << verdict.Error.toStdString();
        if (!row.taken) {
            // The error names the topic signed for, not the one the command arrived on.
            EXPECT_TRUE(verdict.Error.contains(QStringLiteral("meant for ") + row.signedFor)) << row.name;
        }
    }
}

// Checks that the memory of taken commands lasts as long as the time check would let them through,
// with no gap of a second between the two.
TEST_F(CommandGateTest, ReplaysAreRefusedWhileTheyCouldPassTheTimeCheck)
{
    const QByteArray command = admin.Sign(R"({"cmd":"zoom","percent":150})", 5, Now);
    EXPECT_TRUE(gate.Admit(Topic, command, false).Error.isEmpty());
    // The same id at another time is another command; the same id and time is the same one.
    EXPECT_TRUE(gate.Admit(Topic, admin.Sign(R"({"cmd":"zoom","percent":150})", 5, Now + 1), false).Error.isEmpty());
    // The command is now exactly MaxAgeSeconds old and still passes the time check, so only the
    // memory of its id and time stops it.
    now += TCommandGate::MaxAgeSeconds;
    EXPECT_TRUE(gate.Admit(Topic, command, false).Error.contains(QLatin1String("taken before")));
    // One second more and the clock alone refuses it, so the gate need not remember it any longer.
    now += 1;
    EXPECT_TRUE(gate.Admit(Topic, command, false).Error.contains(QLatin1String("clock")));
}

TEST_F(CommandGateTest, RetainedCommandsAreRefusedAndAnsweredOnce)
{
    // One unsigned and one properly signed payload: the retained flag decides before either
    // difference counts.
    const QByteArray table[] = {R"({"cmd":"message","text":"hi","id":"r"})", admin.Sign(R"({"cmd":"reload"})")};
    for (const QByteArray &payload : table) {
        TCommandGate::TAdmission first = gate.Admit(Topic, payload, true);
        EXPECT_TRUE(first.Command.isEmpty());
        EXPECT_TRUE(first.Error.contains(QLatin1String("retained"))) << first.Error.toStdString();
        EXPECT_TRUE(first.Answer);
        // Delivered again after a reconnect: still refused, not answered again.
        const TCommandGate::TAdmission again = gate.Admit(Topic, payload, true);
        EXPECT_TRUE(again.Command.isEmpty());
        // The broker hands out a retained message at each new subscription, so answering each time
        // would repeat the same refusal after every reconnect.
        EXPECT_FALSE(again.Answer);
    }
    // Refusing it took nothing: the same bytes arriving live, within their time, are taken.
    EXPECT_TRUE(gate.Admit(Topic, table[1], false).Error.isEmpty());
}

TEST(CommandGateOpen, WithoutKeysTakesUnsignedAndTheCommandInsideASignedOne)
{
    // Built without arguments, the gate has no keys and is open: an unsigned command passes
    // through byte for byte, even without an id.
    TCommandGate open;
    const QByteArray plain = R"({"cmd":"reload"})";
    EXPECT_EQ(open.Admit(Topic, plain, false).Command, plain);
    const Admin admin;
    // This key was never given to the gate, yet the envelope is opened and the inner command
    // returned.
    const TCommandGate::TAdmission inner = open.Admit(Topic, admin.Sign(R"({"cmd":"relogin"})"), false);
    EXPECT_EQ(QJsonDocument::fromJson(inner.Command).object().value(QStringLiteral("cmd")), "relogin");
    // Retained ones are refused with or without keys.
    EXPECT_TRUE(open.Admit(Topic, plain, true).Command.isEmpty());
}

// A key file that fails to load must not turn into the open gate of the test above: with a problem
// text in place of keys, signed and unsigned commands are both refused.
TEST(CommandGateOpen, AKeyFileThatCannotBeUsedTakesNothing)
{
    const Admin admin;
    TCommandGate closed(std::nullopt, QStringLiteral("the key file /etc/x: line 2 is no key line"));
    for (const QByteArray &payload : {QByteArray(R"({"cmd":"reload"})"), admin.Sign(R"({"cmd":"reload"})")}) {
        const TCommandGate::TAdmission verdict = closed.Admit(Topic, payload, false);
        EXPECT_TRUE(verdict.Command.isEmpty());
        EXPECT_TRUE(verdict.Error.contains(QLatin1String("takes no commands"))) << verdict.Error.toStdString();
    }
}

} // namespace
