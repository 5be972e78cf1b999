// quvdesk-fleet-link: the runner's connection to the plant's broker, started by the runner with its end of a local
// socket as descriptor 3. An idle connection's traffic (the repeated status, the broker's acknowledgements) then
// wakes this small process instead of the runner with its engine.
#include "fleet/MqttRelay.h"
#include "fleet/MqttRelayClient.h"

#include <QCoreApplication>

#include <cstdio>

#include <sys/stat.h>

int main(int argc, char *argv[])
{
    // Before Qt opens descriptors of its own, one of which could take the number.
    struct stat inherited {};
    if (fstat(TMqttRelayClient::HelperDescriptor, &inherited) != 0 || !S_ISSOCK(inherited.st_mode)) {
        std::fprintf(stderr, "quvdesk-fleet-link: QuvDeskRun starts this program; it is not for use on its own\n");
        return 2;
    }
    QCoreApplication app(argc, argv);
    TMqttRelay relay(TMqttRelayClient::HelperDescriptor);
    QObject::connect(&relay, &TMqttRelay::Ended, &app, &QCoreApplication::quit, Qt::QueuedConnection);
    return app.exec();
}
