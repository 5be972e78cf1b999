#include "FleetLink.h"

#include "SignedCommand.h"
#include "common/DebugPrint.h"
#include "common/ProcessTree.h"

#include <QCoreApplication>
#include <QPointer>

#include <algorithm>
#include <chrono>
#include <utility>

namespace {

// The status goes out at least this often, so that a stale one tells of a panel in trouble. The client's network
// thread repeats an unchanged one by itself.
constexpr std::chrono::milliseconds StatusInterval = std::chrono::minutes(1);
// Longer than the status interval, so that the status keeps the connection alive and no ping wakes the panel; a
// panel whose network is gone shows offline after one and a half times this.
constexpr int KeepAliveSeconds = 75;
// Reading the PSS walks every mapping of the engine's processes (tens of milliseconds), more than all else the
// link does in an hour; memory drifts over hours, so a reading serves this long before the status is made afresh.
constexpr int PssReadingLifeMs = 15 * 60 * 1000;
// Reading a message of the command topic costs about its size (and a little for each): a flood beyond this is dropped
// unread and unanswered, so that it neither holds up the page nor has the panel answer it message by message.
constexpr qint64 IntakeBytesPerSecond = 1024 * 1024;
constexpr qint64 IntakeBytesPerMessage = 64;

QStringList CommandTopics(const TFleetSettings &settings, const TFleetTopics &topics)
{
    QStringList commandTopics{topics.Command(), AllCommandTopic(settings.TopicRoot)};
    for (const QString &group : settings.Groups)
        commandTopics << GroupCommandTopic(settings.TopicRoot, group);
    return commandTopics;
}

TMqttOptions LinkOptions(const TFleetSettings &settings, const TFleetTopics &topics)
{
    TMqttOptions options = settings.Mqtt;
    options.KeepAliveSeconds = KeepAliveSeconds;
    options.Will = TMqttMessage{topics.Online(), "0", true};
    options.Birth = TMqttMessage{topics.Online(), "1", true};
    options.Subscriptions = CommandTopics(settings, topics);
    return options;
}

// Without a key file every command is taken, as the broker lets it through; a key file that cannot be used takes
// none, never all.
TCommandGate MakeGate(const TFleetSettings &settings)
{
    if (settings.CommandKeyFile.isEmpty())
        return TCommandGate();
    QString problem;
    std::optional<TCommandKeys> keys = ReadPublicKeyFile(settings.CommandKeyFile, &problem);
    if (!keys)
        LogWarning(LogFleet(), QStringLiteral("Fleet link: every command is refused: %1").arg(problem));
    return TCommandGate(std::move(keys), problem);
}

} // namespace

TFleetLink::TFleetLink(const TFleetSettings &settings, TFleetPanel &panel, QObject *parent)
    : QObject(parent), m_panel(panel), m_topics{settings.TopicRoot, settings.PanelId},
      m_commandTopics(CommandTopics(settings, m_topics)), m_groups(settings.Groups),
      m_signedOnly(!settings.CommandKeyFile.isEmpty()), m_remoteConfig(m_signedOnly || settings.RemoteConfig),
      m_client(LinkOptions(settings, m_topics)), m_gate(MakeGate(settings)),
      m_queue([this](const TFleetCommand &command, const TReplyDone &reply) { Carry(command, reply); }),
      m_intake(IntakeBytesPerSecond),
      m_pssMb([] { return int(ProcessTreePssKiB(QCoreApplication::applicationPid()) / 1024); })
{
    m_clock.start();
    m_statusTimer.setInterval(PssReadingLifeMs);
    connect(&m_statusTimer, &QTimer::timeout, this, &TFleetLink::PublishStatus);
    connect(&m_panel, &TFleetPanel::StatusChanged, this, &TFleetLink::PublishStatus);
    // Queued: the client reports from its network thread (messages come on this thread).
    connect(&m_client, &TMqttClient::Connected, this, &TFleetLink::PublishStatus, Qt::QueuedConnection);
    connect(&m_client, &TMqttClient::MessageReceived, this, &TFleetLink::CommandArrived);
    connect(
        &m_client, &TMqttClient::Disconnected, this,
        [](const QString &reason) {
            LogWarning(LogFleet(), QStringLiteral("Fleet link: no broker connection: %1").arg(reason));
        },
        Qt::QueuedConnection);
}

TFleetLink::~TFleetLink()
{
    // An orderly end says offline at once; the will covers every other end.
    m_client.Stop(TMqttMessage{m_topics.Online(), "0", true});
}

bool TFleetLink::Start()
{
    if (!m_client.Start())
        return false;
    m_statusTimer.start();
    return true;
}

void TFleetLink::PublishStatus()
{
    if (!m_client.IsConnected())
        return; // the next connect publishes the status then
    TPanelStatus status = m_panel.Status();
    if (!m_pssAge.isValid() || m_pssAge.elapsed() >= PssReadingLifeMs) {
        m_lastPssMb = m_pssMb();
        m_pssAge.start();
    }
    status.PssMb = m_lastPssMb;
    status.Version = QStringLiteral(QUV_VERSION);
    status.Groups = m_groups;
    status.SignedCommands = m_signedOnly;
    status.RemoteConfig = m_remoteConfig;
    m_client.PublishRepeating(m_topics.Status(), StatusJson(status), StatusInterval);
    m_statusTimer.start(); // the reading's life counts from the last report
}

void TFleetLink::CommandArrived(const QString &topic, const QByteArray &payload, bool retained)
{
    // The gate binds a signed command to the topic it came on, so one for another group never passes here.
    if (!m_commandTopics.contains(topic))
        return;
    // A message too large to be a command is refused by its size alone, unread.
    const qint64 read = std::min<qint64>(payload.size(), MaxSignedPayloadBytes());
    if (!m_intake.Take(m_clock.elapsed(), read + IntakeBytesPerMessage)) {
        if (!std::exchange(m_dropping, true))
            LogWarning(LogFleet(),
                       QStringLiteral("Fleet link: more than %1 KiB of commands a second: dropping them unanswered")
                           .arg(IntakeBytesPerSecond / 1024));
        return;
    }
    m_dropping = false;
    const TCommandGate::TAdmission admitted = m_gate.Admit(topic, payload, retained);
    if (!admitted.Error.isEmpty()) {
        if (admitted.Answer)
            Replier(admitted.Id, QStringLiteral("refused"))(admitted.Error, {});
        return;
    }
    const TParsedCommand parsed = ParseFleetCommand(admitted.Command);
    if (!parsed.Command)
        return Replier(parsed.Id, QStringLiteral("refused"))(parsed.Error, {});
    if (IsConfigCommand(parsed.Command->Cmd) && !m_remoteConfig)
        return Replier(parsed.Id, QStringLiteral("refused"))(
            QStringLiteral("this panel takes no configuration commands: they need FleetCommandKey (signed commands) "
                           "or FleetRemoteConfig=1"),
            {});
    m_queue.Offer(*parsed.Command, Replier(parsed.Id, CommandName(parsed.Command->Cmd)));
}

TReplyDone TFleetLink::Replier(const QJsonValue &id, const QString &name)
{
    return [self = QPointer<TFleetLink>(this), name, id](const QString &error, const QJsonObject &result) {
        if (!self)
            return; // the link ended while the command ran
        DebugPrint(
            LogFleet(), error.isEmpty() ? QtInfoMsg : QtWarningMsg,
            QStringLiteral("Fleet link: command %1: %2").arg(name, error.isEmpty() ? QStringLiteral("done") : error));
        self->m_client.Publish(self->m_topics.Reply(), ReplyJson(id, error.isEmpty(), error, result), false);
    };
}

void TFleetLink::Carry(const TFleetCommand &command, const TReplyDone &reply)
{
    const TCommandDone done = [reply](const QString &error) { reply(error, {}); };
    // Asked when the command's turn comes: a dialog may have opened while it waited.
    if (const QString busy = m_panel.BusyReason(); !busy.isEmpty())
        return done(busy);
    switch (command.Cmd) {
    case TFleetCommand::Reload:
        return done(m_panel.Reload());
    case TFleetCommand::Relogin:
        return m_panel.Relogin(done);
    case TFleetCommand::Run:
        return m_panel.RunItem(command.Position, done);
    case TFleetCommand::Message:
        return done(m_panel.ShowMessage(command.Text));
    case TFleetCommand::Zoom:
        return done(m_panel.Zoom(command.Percent));
    case TFleetCommand::Display:
        return done(m_panel.Display(command.Mode));
    case TFleetCommand::Screenshot:
        return Screenshot(done);
    case TFleetCommand::ItemAdd:
    case TFleetCommand::ItemSet:
    case TFleetCommand::ItemRemove:
    case TFleetCommand::ItemDefault:
    case TFleetCommand::ConfigSet:
    case TFleetCommand::ConfigGet:
    case TFleetCommand::PinSet:
        return m_panel.Configure(command, reply);
    }
}

void TFleetLink::Screenshot(const TCommandDone &done)
{
    m_panel.Screenshot([self = QPointer(this), done](const QByteArray &png, const QString &error) {
        if (!self)
            return;
        if (png.isEmpty())
            return done(error.isEmpty() ? QStringLiteral("the screenshot could not be taken") : error);
        if (!self->m_client.Publish(self->m_topics.Screenshot(), png, false))
            return done(QStringLiteral("the screenshot could not be published"));
        done(QString());
    });
}
