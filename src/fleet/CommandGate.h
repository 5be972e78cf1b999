#pragma once

#include "CommandKeys.h"

#include <QByteArray>
#include <QJsonValue>
#include <QString>

#include <deque>
#include <functional>
#include <optional>
#include <set>
#include <utility>

// Decides which messages of a command topic are commands to carry out. Never one that the broker delivered because
// it was retained: commands are events, and a retained one would run again at every connect. With the
// administrators' keys, only a command signed by one of them, over its exact bytes, for the topic it came on, no
// older (or newer) than MaxAgeSeconds, and not seen before.
class TCommandGate {
  public:
    static constexpr qint64 MaxAgeSeconds = 5 * 60;

    // Seconds since 1970, UTC.
    using TClock = std::function<qint64()>;

    // Takes every unsigned command and the command inside a signed one (without keys a signature proves nothing).
    TCommandGate();
    // Takes signed commands only. Without keys (a key file that could not be used, problem says why) it takes none.
    TCommandGate(std::optional<TCommandKeys> keys, QString problem, TClock clock = {});

    // The verdict on one message.
    struct TAdmission {
        QByteArray Command;                   // the command's bytes to read and carry out, unless refused
        QString Error;                        // why it was refused; empty when taken
        QJsonValue Id{QJsonValue::Undefined}; // the command's id as far as it could be read, for the reply
        bool Answer = true;                   // false: refused before, say nothing again
    };
    TAdmission Admit(const QString &topic, const QByteArray &payload, bool retained);

  private:
    TAdmission Verify(const QString &topic, const QByteArray &command, const QString &keyId,
                      const QByteArray &signature);
    // True the first time a retained payload is refused while the link runs; reconnects deliver it again.
    bool FirstRefusalOfRetained(const QByteArray &payload);

    bool m_signedOnly = false;
    std::optional<TCommandKeys> m_keys;
    QString m_problem;
    TClock m_clock;
    std::set<std::pair<qint64, QString>> m_seen; // time and id of the signed commands taken, oldest first
    std::deque<size_t> m_retainedRefused;        // hashes of the retained payloads answered
};
