#pragma once

#include "VerbLine.h"
#include "fleet/MqttClient.h"

#include <QTextStream>

#include <optional>

// Connecting and reading the table, or waiting for a reply, ends after this.
constexpr int FleetTimeLimitMs = 10 * 1000;

// The longest --wait taken: an hour, past which an administrator would rather try again.
constexpr int LongestWaitMs = 3600 * 1000;

// --wait MS: how long to wait for the connection and the replies.
void AddWaitOption(TVerbLine &line);
// Its value, FleetTimeLimitMs when it is not given; nothing for a value out of range (WaitOptionRange says which).
std::optional<int> ReadWaitOption(const TVerbLine &line);
QString WaitOptionRange();

// The options that fleet and send share: --user (the password on standard input), --root and --ca-file.
void AddBrokerOptions(TVerbLine &line);

// What the broker options and the broker address (the first argument) ask for.
struct TBrokerArgs {
    TMqttOptions Options;
    QString Url;
    QString Root;
};

// Nullopt with the reason in error for a broker address or root that cannot be used.
std::optional<TBrokerArgs> ReadBrokerArgs(const TVerbLine &line, QString *error);

// One line of standard input, without its end; lines after it stay for the next reader.
QString ReadInputLine();

// The reason on err as QuvDeskTool's one line; answers 1.
int ToolFail(QTextStream &err, const QString &reason);

// Why a client that never connected did not: "cannot connect to the broker at URL: reason".
QString CannotConnect(const QString &url, const QString &reason);

// "no answer within 10 s" (or the time given), with the client's problem when it has one.
QString NoAnswerWithin(const QString &problem, int limitMs = FleetTimeLimitMs);

// Connects the client and runs the event loop until a command's handler ends it; its exit status.
int RunClient(TMqttClient &client, QTextStream &err);
