#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <QStringList>

#include <optional>

// The default topic root.
inline const QString DefaultTopicRoot = QStringLiteral("quvdesk");

// The topics of one panel under "<root>/<panel>/".
struct TFleetTopics {
    QString Root;
    QString Panel;

    QString Online() const { return Base() + QStringLiteral("online"); }
    QString Status() const { return Base() + QStringLiteral("status"); }
    QString Command() const { return Base() + QStringLiteral("cmd"); }
    QString Reply() const { return Base() + QStringLiteral("reply"); }
    QString Screenshot() const { return Base() + QStringLiteral("screenshot"); }

  private:
    QString Base() const { return Root + QLatin1Char('/') + Panel + QLatin1Char('/'); }
};

// The command topic of every panel of a group, "<root>/group/<group>/cmd".
QString GroupCommandTopic(const QString &root, const QString &group);
// The command topic of every panel, "<root>/all/cmd".
QString AllCommandTopic(const QString &root);

// Empty when the text can stand in a topic as a panel identifier (one level, no wildcard, neither "all" nor "group",
// whose topics command many panels), else why not.
QString CheckPanelId(const QString &panel);
// Empty when the text can stand in a topic as a group's name (one level, no wildcard), else why not.
QString CheckGroupName(const QString &group);
// The group names of a list separated by commas, semicolons or blanks, each once, in their order.
QStringList ParseGroupList(const QString &list);
// Empty when the text can stand as the topic root (levels joined by "/", none empty, no wildcard), else why not.
QString CheckTopicRoot(const QString &root);
// Splits "<root>/<panel>/<leaf>" into panel and leaf; nothing for a topic outside root or of another depth.
std::optional<std::pair<QString, QString>> SplitPanelTopic(const QString &root, const QString &topic);

// What a panel reports about itself.
struct TPanelStatus {
    QString State; // "starting", "waiting", "shown" or "recovering"
    QString Error; // why it is waiting; empty otherwise
    QString ItemName;
    QString ItemType;
    QString Page; // the page's address, without the session identifier
    int ZoomPercent = 100;
    QDateTime Since; // the last change of State
    int Loads = 0;
    int Relogins = 0;
    int Recoveries = 0;
    int PssMb = 0;
    QString Version;
    QStringList Groups;          // the groups whose commands the panel takes
    bool SignedCommands = false; // it carries out signed commands only
    QString Display;             // "on", "off" (by command) or "schedule-off"
    QString SealKey;             // the public key that item passwords are sealed to (base64); empty: none
    bool RemoteConfig = false;   // it takes the configuration commands

    bool operator==(const TPanelStatus &) const = default;
};

// The status as the retained JSON of the status topic.
QByteArray StatusJson(const TPanelStatus &status);
// A status read back from its JSON; missing fields keep their defaults, nothing when it is no JSON object.
std::optional<TPanelStatus> ParseStatusJson(const QByteArray &json);

// The page's address with the session identifier taken out: every query item named SID, and the identifier
// wherever else it stands.
QString PageWithoutSession(const QString &url, const QString &sessionId);

// Commands are read up to this size; anything larger is refused unread.
constexpr qsizetype MaxCommandBytes = 64 * 1024;

// One command of the cmd topic.
struct TFleetCommand {
    enum Kind {
        Reload,
        Relogin,
        Screenshot,
        Run,
        Message,
        Zoom,
        Display,
        // The configuration commands: the data file's items and exit PIN, and "QuvDesk_cfg.txt".
        ItemAdd,
        ItemSet,
        ItemRemove,
        ItemDefault,
        ConfigSet,
        ConfigGet,
        PinSet,
    };
    Kind Cmd = Reload;
    QJsonValue Id{QJsonValue::Undefined}; // echoed in the reply; undefined when the command had none
    int Position = 0;                     // run, item-set, item-remove, item-default
    QString Text;                         // message
    double Percent = 0;                   // zoom
    QString Mode;                         // display: "on", "off" or "auto"
    QJsonObject Fields;                   // a configuration command's own fields, read by the panel
};

// True for the commands that change or read the panel's configuration.
bool IsConfigCommand(TFleetCommand::Kind kind);

// The command's name as it stands in "cmd".
QString CommandName(TFleetCommand::Kind kind);

// A parsed command, or the reason it was refused (with the command's id when it could be read).
struct TParsedCommand {
    std::optional<TFleetCommand> Command;
    QString Error;
    QJsonValue Id{QJsonValue::Undefined};
};

// Reads a command payload; anything but a JSON object with a known "cmd" and arguments of the right type and
// range is refused with a reason.
TParsedCommand ParseFleetCommand(const QByteArray &payload);

// The reply to a command: its id (when it had one), ok, the error text when not ok, and the fields of what the
// command found or changed (never "id", "ok" nor "error").
QByteArray ReplyJson(const QJsonValue &id, bool ok, const QString &error = QString(),
                     const QJsonObject &result = QJsonObject());

// A reply read back; nothing when it is no JSON object with a boolean "ok".
struct TFleetReply {
    QJsonValue Id;
    bool Ok = false;
    QString Error;
};
std::optional<TFleetReply> ParseReplyJson(const QByteArray &json);
