#pragma once
// The page supervisor against a window that records what it is asked and a scripted login service.
#include "ScriptedService.h"
#include "WaitFor.h"
#include "items/Item.h"
#include "items/LoginRunner.h"
#include "service/HttpCache.h"
#include "supervisor/PageSupervisor.h"
#include "supervisor/SupervisedWindow.h"

#include <QCoreApplication>
#include <QStringList>

#include <gtest/gtest.h>

#include <memory>
#include <string>

// A window that only records what the supervisor asks of it.
class FakeWindow : public TSupervisedWindow {
  public:
    bool IsShown() const override { return true; }
    void ShowView() override {}
    void LoadItem(TpcItem &item) override { loadedUrls << item.PageURL(); }
    void ShowRunError(const QString &text) override { errors << text; }
    void PresentItem(TpcItem &) override {}
    void ShowStatusPage(const QString &html) override { statusPages << html; }
    void ReloadPage() override { ++reloads; }
    void RecreateView() override { ++newViews; }
    qint64 RendererPid() const override { return 4242; }
    void SendHeartbeat() override
    {
        ++heartbeatsAsked;
        if (answersHeartbeat && supervisor)
            supervisor->Heartbeat();
    }
    QString CurrentAddress() const override { return loadedUrls.value(loadedUrls.size() - 1); }
    void CloseView() override { closed = true; }

    TPageSupervisor *supervisor = nullptr;
    QStringList loadedUrls;
    QStringList statusPages;
    QStringList errors;
    int reloads = 0;
    int heartbeatsAsked = 0;
    int newViews = 0;
    bool closed = false;
    bool answersHeartbeat = true;
};

class PageSupervisorTest : public ::testing::Test {
  protected:
    // The watchdog's limit in its tests: a few of the runner's polls, so that a busy machine does not starve it.
    static constexpr int WatchdogMs = 300;

    static void SetUpTestSuite()
    {
        static int argc = 1;
        static char name[] = "test_supervisor";
        static char *argv[] = {name, nullptr};
        if (!QCoreApplication::instance())
            new QCoreApplication(argc, argv);
    }

    void SetUp() override
    {
        http.Init(8, 10);
        item.Name = QStringLiteral("看板");
        item.RegName = QStringLiteral("project");
        item.RegPass = QStringLiteral("p");
        item.Type = ItemTypeLumiface;
        item.AutoKeepLog = true;
        item.CustGUIServer = service.Base();
        options.BackoffFirstMs = 100;
        options.BackoffCapMs = 400;
        options.EndProgram = [this](int code) { exitCode = code; };
        options.ReadRendererThread = [](qint64) { return std::nullopt; }; // unreadable: every beat asks
    }

    void Make()
    {
        supervisor = std::make_unique<TPageSupervisor>(window, logins, options);
        window.supervisor = supervisor.get();
    }

    void LoginReplies(const std::string &body, int status = 200) { service.Reply("/login", body, status); }
    TSupervisorState State() const { return supervisor->Status().State; }

    // Starts the item and lets its first page load.
    void StartShown()
    {
        LoginReplies("OK\r\nSESSION1\r\n");
        Make();
        supervisor->Show(item);
        ASSERT_TRUE(WaitFor([&] { return window.loadedUrls.size() == 1; }));
        supervisor->PageLoaded();
        ASSERT_EQ(State(), TSupervisorState::Shown);
    }

    ScriptedService service;
    TQuvHttpCache http;
    const TServiceHosts hosts;
    TLoginRunner logins{http, hosts};
    TpcItem item;
    TSupervisorOptions options;
    FakeWindow window;
    std::unique_ptr<TPageSupervisor> supervisor;
    int exitCode = -1;
};
