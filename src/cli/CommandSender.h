#pragma once

#include "BrokerCommandLine.h"
#include "OutgoingCommand.h"
#include "fleet/FleetProtocol.h"
#include "fleet/MqttClient.h"

#include <QObject>
#include <QTextStream>

// Sends one command to a panel and waits for the reply that carries its id, and with an output file for the
// screenshot the panel publishes before it. Run prints the reply and answers the exit status: 0 for an ok reply, 1
// for any other or none within the wait.
class TCommandSender : public QObject {
  public:
    TCommandSender(const TFleetTopics &topics, TOutgoingCommand command, const TBrokerArgs &broker, QString output,
                   int waitMs, QTextStream &out, QTextStream &err);

    int Run() { return RunClient(m_client, m_err); }

  private:
    void Subscribe();
    void Send(int mid);
    void Message(const QString &topic, const QByteArray &payload);
    void SaveScreenshot();
    void Lost(const QString &reason);

    TFleetTopics m_topics;
    TOutgoingCommand m_command;
    QString m_url;
    QString m_output;
    TMqttClient m_client;
    QTextStream &m_out;
    QTextStream &m_err;
    QByteArray m_png;
    int m_subscription = -1;
    bool m_connected = false;
    bool m_sent = false;
    bool m_replied = false;
};

// The status a panel last published (retained), read within waitMs; nothing, with the reason in error, when there
// is none or the broker cannot be reached.
std::optional<TPanelStatus> ReadRetainedStatus(const TFleetTopics &topics, const TBrokerArgs &broker, int waitMs,
                                               QString *error);
