#pragma once

#include "MqttClient.h"

#include <QString>
#include <QStringList>

#include <optional>

struct TpcConfigFlags;

// The fleet link's settings from "QuvDesk_cfg.txt".
struct TFleetSettings {
    TMqttOptions Mqtt;
    QString PanelId;
    QString TopicRoot;
    QString CommandKeyFile;    // the administrators' public keys; empty: commands need no signature
    QStringList Groups;        // the groups whose command topics the panel also takes commands from
    bool RemoteConfig = false; // FleetRemoteConfig=1: configuration commands are taken unsigned as well
};

// The settings from the configuration keys MqttUrl, MqttUser, MqttPassFile, MqttCaFile, PanelId, MqttTopicRoot,
// FleetCommandKey, PanelGroups and FleetRemoteConfig. Nothing when MqttUrl is absent (the link is off) or when a value
// cannot work; error then says why (empty when the link is simply off).
std::optional<TFleetSettings> ReadFleetSettings(const TpcConfigFlags &config, QString *error);

// The password in a file that only its owner may read: its first line. Refused (with error) when the file is
// missing, unreadable, or readable by group or others.
std::optional<QString> ReadPasswordFile(const QString &path, QString *error);
