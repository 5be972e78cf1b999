// quvdesk-fleet-link: the runner's connection to the plant's broker, started by the runner with its end of a local
// socket as descriptor 3. An idle connection's traffic (the repeated status, the broker's acknowledgements) then
// wakes this small process instead of the runner with its engine.
#include "MqttRelay.h"
#include "MqttRelayClient.h"

#include <QCoreApplication>

#include <cstdio>

#include <fcntl.h>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    if (fcntl(TMqttRelayClient::HelperDescriptor, F_GETFD) == -1) {
        std::fprintf(stderr, "quvdesk-fleet-link: QuvDeskRun starts this program; it is not for use on its own\n");
        return 2;
    }
    TMqttRelay relay(TMqttRelayClient::HelperDescriptor);
    QObject::connect(&relay, &TMqttRelay::Ended, &app, &QCoreApplication::quit, Qt::QueuedConnection);
    return app.exec();
}
