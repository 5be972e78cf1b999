#pragma once

#include "WaitFor.h"
#include "fleet/CommandKeys.h"
#include "fleet/FleetPanel.h"
#include "fleet/MqttClient.h"
#include "fleet/SignedCommand.h"

#include <QDateTime>
#include <QJsonDocument>
#include <QThread>

#include <functional>
#include <vector>

// One message as a watcher saw it.
struct SeenMessage {
    QString Topic;
    QByteArray Payload;
    bool Retained = false;
};

// A client of its own that subscribes to topic filters and keeps what arrives.
class TopicWatcher : public QObject {
  public:
    TopicWatcher(const QString &url, const QStringList &filters, const QString &caFile = QString(),
                 const QString &user = QString(), const QString &password = QString());

    bool IsConnected() const { return m_client.IsConnected(); }
    bool WaitConnected()
    {
        return WaitFor([this] { return m_client.IsConnected(); });
    }
    // Messages of that topic so far, oldest first.
    std::vector<SeenMessage> On(const QString &topic) const;
    // Waits until a message of that topic has arrived after the first `after` ones; its payload, or empty.
    QByteArray Next(const QString &topic, size_t after = 0, int ms = 10000);
    bool Publish(const QString &topic, const QByteArray &payload, bool retain = false)
    {
        return m_client.Publish(topic, payload, retain);
    }
    // Messages seen so far, of every topic.
    size_t Count() const { return m_seen.size(); }

  private:
    TMqttClient m_client;
    std::vector<SeenMessage> m_seen;
};

// A panel that records the operations asked of it and answers as told.
class FakePanel : public TFleetPanel {
  public:
    TPanelStatus Now;
    QString Busy;
    QString Answer; // what every operation answers (empty: done)
    QByteArray Png = "\x89PNG fake";
    int ScreenshotMs = 0; // how long taking one holds this thread, as encoding a large window here would
    QStringList Calls;    // "reload", "run 2", "zoom 150", ...

    TPanelStatus Status() const override { return Now; }
    QString BusyReason() const override { return Busy; }
    QString Reload() override { return Record(QStringLiteral("reload")); }
    void Relogin(TCommandDone done) override { done(Record(QStringLiteral("relogin"))); }
    void RunItem(int position, TCommandDone done) override { done(Record(QStringLiteral("run %1").arg(position))); }
    QString ShowMessage(const QString &text) override { return Record(QStringLiteral("message ") + text); }
    QString Zoom(double percent) override { return Record(QStringLiteral("zoom %1").arg(percent)); }
    QString Display(const QString &mode) override { return Record(QStringLiteral("display ") + mode); }
    void Screenshot(TScreenshotDone done) override
    {
        Record(QStringLiteral("screenshot"));
        QThread::msleep(ScreenshotMs);
        done(Png, QString());
    }
    void Configure(const TFleetCommand &command, TReplyDone done) override
    {
        done(Record(CommandName(command.Cmd)), QJsonObject{{QStringLiteral("effect"), QStringLiteral("test")}});
    }
    void Change() { emit StatusChanged(); }

  private:
    QString Record(const QString &call)
    {
        Calls << call;
        return Answer;
    }
};

// An administrator's key pair, and commands signed with it.
struct TestAdmin {
    TCommandKeyPair Pair = *GenerateCommandKey();
    QString Id = CommandKeyId(Pair.Public);

    // The signed form of a command object stamped with that id, time and target topic.
    QByteArray Sign(const QByteArray &command, const QJsonValue &id, qint64 time, const QString &topic) const
    {
        return SignedCommandJson(StampCommand(QJsonDocument::fromJson(command).object(), id, time, topic), Id,
                                 Pair.Secret);
    }
    // Signed now for that topic.
    QByteArray Sign(const QByteArray &command, const QJsonValue &id, const QString &topic) const
    {
        return Sign(command, id, QDateTime::currentSecsSinceEpoch(), topic);
    }
};

// A status as a runner showing a page would report it.
TPanelStatus ShownStatus();

// A broker that does not answer: a listening socket on 127.0.0.1 that never accepts. With its queue filled, the
// kernel drops every further SYN, so a connection to it stays in the making; otherwise the kernel completes the
// handshake and the client's CONNECT is never answered.
class SilentListener {
  public:
    explicit SilentListener(bool dropSyn);
    ~SilentListener();
    SilentListener(const SilentListener &) = delete;
    SilentListener &operator=(const SilentListener &) = delete;

    QString Url() const { return QStringLiteral("mqtt://127.0.0.1:%1").arg(m_port); }
    bool Listening() const { return m_port != 0; }

  private:
    int m_listener = -1;
    int m_port = 0;
    std::vector<int> m_fillers;
};
