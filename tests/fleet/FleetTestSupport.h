#pragma once

#include "FleetPanel.h"
#include "MqttClient.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

#include <functional>
#include <vector>

// Runs the event loop until done() holds or ms have passed; answers done().
inline bool WaitUntil(const std::function<bool()> &done, int ms = 10000)
{
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < ms) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(2);
    }
    return done();
}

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

    bool WaitConnected() { return WaitUntil([this] { return m_client.IsConnected(); }); }
    // Messages of that topic so far, oldest first.
    std::vector<SeenMessage> On(const QString &topic) const;
    // Waits until a message of that topic has arrived after the first `after` ones; its payload, or empty.
    QByteArray Next(const QString &topic, size_t after = 0, int ms = 10000);
    bool Publish(const QString &topic, const QByteArray &payload) { return m_client.Publish(topic, payload, false); }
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
    QString Answer;                 // what every operation answers (empty: done)
    QByteArray Png = "\x89PNG fake";
    QStringList Calls;              // "reload", "run 2", "zoom 150", ...

    TPanelStatus Status() const override { return Now; }
    QString BusyReason() const override { return Busy; }
    QString Reload() override { return Record(QStringLiteral("reload")); }
    void Relogin(TCommandDone done) override { done(Record(QStringLiteral("relogin"))); }
    void RunItem(int position, TCommandDone done) override { done(Record(QStringLiteral("run %1").arg(position))); }
    QString ShowMessage(const QString &text) override { return Record(QStringLiteral("message ") + text); }
    QString Zoom(double percent) override { return Record(QStringLiteral("zoom %1").arg(percent)); }
    QByteArray Screenshot(QString *) override
    {
        Record(QStringLiteral("screenshot"));
        return Png;
    }
    void Change() { emit StatusChanged(); }

  private:
    QString Record(const QString &call)
    {
        Calls << call;
        return Answer;
    }
};

// A status as a runner showing a page would report it.
TPanelStatus ShownStatus();
