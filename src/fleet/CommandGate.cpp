/*
 * Admit unwraps a message, reads its id for the reply and refuses retained or malformed ones.
 * Without the signed-only mode the rest is admitted; otherwise Verify checks key, signature,
 * topic, time and replay in that order. Only a command that passes them all enters m_seen. Both
 * memories change without a lock, so calls on one gate must not overlap.
 */
#include "CommandGate.h"

#include "FleetProtocol.h"
#include "SignedCommand.h"

#include <QDateTime>
#include <QHash>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>

namespace {

// Retained commands answered once each; more distinct ones than this on one topic are answered again.
constexpr size_t RetainedRemembered = 64;
// Signed commands remembered for replays; an administrator sending more within MaxAgeSeconds is refused, never let
// through unremembered.
constexpr size_t SeenRemembered = 4096;

QJsonValue IdOf(const QByteArray &command)
{
    return ParseFleetCommand(command).Id;
}

} // namespace

TCommandGate::TCommandGate() = default;

TCommandGate::TCommandGate(std::optional<TCommandKeys> keys, QString problem, TClock clock)
    : m_signedOnly(true), m_keys(std::move(keys)), m_problem(std::move(problem)),
      m_clock(clock ? std::move(clock) : [] { return QDateTime::currentSecsSinceEpoch(); })
{
}

bool TCommandGate::FirstRefusalOfRetained(const QByteArray &payload)
{
    // Only the hash is kept, so long payloads cost no memory. Two payloads with equal hashes would
    // share one answer, but both are still refused.
    const size_t hash = qHash(payload);
    if (std::find(m_retainedRefused.begin(), m_retainedRefused.end(), hash) != m_retainedRefused.end())
        return false;
    m_retainedRefused.push_back(hash);
    // The oldest hash leaves first: the 65th distinct payload pushes out the first, which would
    // then be answered again.
    if (m_retainedRefused.size() > RetainedRemembered)
        m_retainedRefused.pop_front();
    return true;
}

TCommandGate::TAdmission TCommandGate::Admit(const QString &topic, const QByteArray &payload, bool retained)
{
    const TReadSigned read = ReadSignedCommand(payload);
    const QByteArray inner = read.Signed ? read.Signed->Command : payload;
    TAdmission refused;
    refused.Id = IdOf(inner);
    // Tested before the signature and the mode, so even a correctly signed command is refused when
    // retained.
    if (retained) {
        refused.Error = QStringLiteral("a retained command is not carried out: commands are events (clear it with an "
                                       "empty retained message on %1)")
                            .arg(topic);
        refused.Answer = FirstRefusalOfRetained(payload);
        return refused;
    }
    // A malformed signed message is refused in the unsigned mode too, not taken as a plain
    // command.
    if (!read.Error.isEmpty()) {
        refused.Error = read.Error;
        return refused;
    }
    if (!m_signedOnly)
        return TAdmission{inner, QString(), refused.Id, true};
    // Missing keys close the gate: a broken key file must not turn the panel back to unsigned
    // commands.
    if (!m_keys) {
        refused.Error =
            QStringLiteral("this panel takes no commands: its command key file cannot be used (%1)").arg(m_problem);
        return refused;
    }
    if (!read.Signed) {
        refused.Error = QStringLiteral("this panel takes signed commands only (QuvDeskTool send --key)");
        return refused;
    }
    return Verify(topic, read.Signed->Command, read.Signed->KeyId, read.Signed->Signature);
}

TCommandGate::TAdmission TCommandGate::Verify(const QString &topic, const QByteArray &command, const QString &keyId,
                                              const QByteArray &signature)
{
    TAdmission verdict;
    verdict.Id = IdOf(command);
    const auto refuse = [&verdict](const QString &why) {
        verdict.Error = why;
        return verdict;
    };
    // The key id comes from the sender, so the message quotes at most 32 characters of it.
    const auto key = m_keys->find(keyId);
    if (key == m_keys->end())
        return refuse(
            QStringLiteral("the command is signed with a key this panel does not know (%1)").arg(keyId.left(32)));
    // Must come before the stamp is read, so that topic, time and id are taken only from bytes a
    // known key has signed.
    if (!VerifyDetached(command, signature, key->second))
        return refuse(QStringLiteral("the command's signature is not valid"));
    const TCommandStamp stamp = ReadCommandStamp(command);
    if (!stamp.Error.isEmpty())
        return refuse(stamp.Error);
    // The signature covers the topic, so a command signed for one panel cannot be reused on
    // another's topic.
    if (stamp.To != topic)
        return refuse(QStringLiteral("the command is meant for %1, not for %2").arg(stamp.To.left(200), topic));
    const qint64 now = m_clock();
    // Both ends are included: with the clock at 1000, times from 700 to 1300 pass.
    if (stamp.Time < now - MaxAgeSeconds || stamp.Time > now + MaxAgeSeconds)
        return refuse(QStringLiteral("the command's time is %1 s from the panel's clock; at most %2 s are taken")
                          .arg(stamp.Time - now)
                          .arg(MaxAgeSeconds));
    // What has grown too old to pass the time check need not be remembered.
    while (!m_seen.empty() && m_seen.begin()->first < now - MaxAgeSeconds)
        m_seen.erase(m_seen.begin());
    // Time comes first in the pair, so the set's first entry is the oldest. Writing the id as JSON
    // keeps the number 7 and the string "7" apart.
    const std::pair<qint64, QString> seen{stamp.Time,
                                          QString::fromUtf8(QJsonDocument(QJsonObject{{"id", stamp.Id}}).toJson())};
    if (m_seen.count(seen))
        return refuse(QStringLiteral("the command was taken before (same id and time)"));
    if (m_seen.size() >= SeenRemembered)
        return refuse(QStringLiteral("too many signed commands in the last %1 s").arg(MaxAgeSeconds));
    // Recorded only now, so a command refused by an earlier check leaves no trace and may be sent
    // again.
    m_seen.insert(seen);
    verdict.Command = command;
    return verdict;
}
