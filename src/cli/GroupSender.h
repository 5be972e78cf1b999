#pragma once

#include "BrokerCommandLine.h"
#include "OutgoingCommand.h"

#include <QTextStream>

// Who a command to many panels is for: a group, or every panel (Group empty).
struct TPanelSet {
    QString Group;
    QString Topic; // the command topic the set listens on
};

// Sends one command to a group or to every panel, collects the replies that carry its id until waitMs have passed
// since the start (or every panel of the set that is online has answered), and prints one
// line per panel (the panel and its reply), then one for each panel of the set that the retained status topics name
// but that did not answer. 0 when every such panel answered ok, else 1.
int SendToPanels(const TPanelSet &set, const TOutgoingCommand &command, const TBrokerArgs &broker, int waitMs,
                 QTextStream &out, QTextStream &err);
