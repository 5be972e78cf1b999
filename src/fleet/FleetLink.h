#pragma once

#include "CommandGate.h"
#include "CommandQueue.h"
#include "FleetPanel.h"
#include "FleetSettings.h"
#include "MqttClient.h"
#include "RateWindow.h"

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

#include <functional>
#include <memory>

// The panel's link to the plant's broker: "online" (retained, "0" as the last will), the retained status on every
// change, every minute and after each reconnect, and the commands of "cmd" carried out on the panel with a reply on
// "reply": those of its own "cmd", of "<root>/group/<group>/cmd" for each of its groups and of "<root>/all/cmd" that
// its gate takes (never a retained one; with the settings' key file, signed ones only), at the pace its queue allows.
// The configuration commands are taken when they are signed, or unsigned where FleetRemoteConfig=1 says so.
// Nothing here waits for the network: the connection lives on the client's own thread.
class TFleetLink : public QObject {
    Q_OBJECT
  public:
    TFleetLink(const TFleetSettings &settings, TFleetPanel &panel, QObject *parent = nullptr);
    ~TFleetLink() override;

    // Starts connecting in the background; false when the settings cannot work (Problem says why).
    bool Start();
    QString Problem() const { return m_client.Problem(); }
    const TFleetTopics &Topics() const { return m_topics; }
    // Sets how the process tree's memory (MiB) is measured (tests); the default reads /proc for this process and the
    // engine's helpers.
    void SetPssReader(std::function<int()> reader) { m_pssMb = std::move(reader); }

  private:
    void PublishStatus();
    void CommandArrived(const QString &topic, const QByteArray &payload, bool retained);
    // A reply to the command of that id and name (for the log), sent when called with its outcome.
    TReplyDone Replier(const QJsonValue &id, const QString &name);
    void Carry(const TFleetCommand &command, const TReplyDone &reply);
    void Screenshot(const TCommandDone &done);

    TFleetPanel &m_panel;
    TFleetTopics m_topics;
    QStringList m_commandTopics; // its own, its groups' and every panel's
    QStringList m_groups;
    bool m_signedOnly = false;
    bool m_remoteConfig = false; // configuration commands are taken: signed ones, or unsigned by FleetRemoteConfig=1
    TMqttClient m_client;
    TCommandGate m_gate;
    TCommandQueue m_queue;
    QElapsedTimer m_clock;
    TRateWindow m_intake;    // bytes of the command topic read in the last second
    bool m_dropping = false; // the intake's limit was passed; said once until a message is read again
    QTimer m_statusTimer;
    std::function<int()> m_pssMb;
    int m_lastPssMb = 0;
    QElapsedTimer m_pssAge; // invalid until the first reading
};
