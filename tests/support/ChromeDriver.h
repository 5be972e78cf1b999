#pragma once

#include "CurlClient.h"

#include <QJsonObject>
#include <QJsonValue>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>

// Debian's chromium, headless with a fresh profile, driven by its chromedriver over the WebDriver protocol on a free
// 127.0.0.1 port: pages opened, scripts run in them and elements clicked as a person would click them.
class TChromeDriver {
  public:
    TChromeDriver();
    // Ends the session, which ends the browser, and then the driver.
    ~TChromeDriver();
    TChromeDriver(const TChromeDriver &) = delete;
    TChromeDriver &operator=(const TChromeDriver &) = delete;

    // Empty once the browser runs, else why not (for a skip message).
    QString Problem() const { return m_problem; }
    // Opens the address and waits for its load; false on an error (LastError says it).
    bool Open(const QString &url);
    // The value of a function body run in the page ("return ..."); null on an error.
    QJsonValue Run(const QString &script);
    // The value that an asynchronous function body hands to its callback, the last of its arguments; null on an error.
    QJsonValue RunAsync(const QString &script);
    // Runs the script at the start of every document opened from now on, before the page's own scripts and whatever
    // their content security policy says (DevTools' Page.addScriptToEvaluateOnNewDocument); false on an error.
    bool RunAtEveryStart(const QString &script);
    // Scrolls the element of that CSS selector into view and clicks its middle with the pointer; false when there is
    // none or something else is on top of it.
    bool Click(const QString &selector);
    // The visible part of the page as PNG; empty on an error.
    QByteArray Screenshot();
    QString LastError() const { return m_error; }

  private:
    QJsonValue Command(const QString &path, const QJsonObject &body);
    QJsonValue Answer(const CurlReply &reply);
    QString DriverLog() const;

    QTemporaryDir m_folder; // the profile and the driver's log
    QProcess m_driver;
    CurlClient m_http;
    QString m_base;
    QString m_session;
    QString m_problem;
    QString m_error;
};
