#pragma once

#include "FleetProtocol.h"

#include <QByteArray>
#include <QJsonObject>
#include <QObject>
#include <QString>

#include <functional>

// Hears how an operation ended: an empty text when it was done, else the reason it was not.
using TCommandDone = std::function<void(const QString &error)>;
// Hears how a command ended, for its reply: an empty text and what it found or changed (configuration commands),
// else the reason it was not carried out.
using TReplyDone = std::function<void(const QString &error, const QJsonObject &result)>;
// Hears a screenshot: the PNG, or nothing and why not.
using TScreenshotDone = std::function<void(const QByteArray &png, const QString &error)>;

// What the fleet link needs of the panel it reports on and steers. The runner implements it on its window; each
// operation answers an empty text when it was done, else the reason it was not. Operations that log in answer
// later, through done, since logins run off the user-interface thread.
class TFleetPanel : public QObject {
    Q_OBJECT
  public:
    using QObject::QObject;

    // The panel's state now (pss_mb and version are filled in by the link).
    virtual TPanelStatus Status() const = 0;
    // Why the panel cannot take a command now (a dialog is open); empty when it can.
    virtual QString BusyReason() const = 0;

    virtual QString Reload() = 0;
    virtual void Relogin(TCommandDone done) = 0;
    virtual void RunItem(int position, TCommandDone done) = 0;
    virtual QString ShowMessage(const QString &text) = 0;
    virtual QString Zoom(double percent) = 0;
    // Switches the display: "on" and "off" hold it so, "auto" gives it back to its schedule.
    virtual QString Display(const QString &mode) = 0;
    // Takes the window's contents now; done hears them as PNG later, on this thread (encoding a large window takes
    // tens of milliseconds, which are not the page's).
    virtual void Screenshot(TScreenshotDone done) = 0;
    // Carries out a configuration command (IsConfigCommand) on the panel's data file or configuration.
    virtual void Configure(const TFleetCommand &command, TReplyDone done) = 0;

  signals:
    // Something that Status reports has changed.
    void StatusChanged();
};
