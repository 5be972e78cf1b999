#pragma once

#include "FakeCloudProcess.h"
#include "WaitFor.h"
#include "browser/BrowserWindow.h"
#include "browser/WindowSupervision.h"
#include "items/Item.h"
#include "items/ItemManager.h"
#include "supervisor/PageSupervisor.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QWebEngineView>

#include <gtest/gtest.h>

#include <memory>

// The stand-in service with the page accounts of the page tests (password "p" each), a manager for its flags and
// connections, and a window that shows one logged-in item.
class PageTestBase : public ::testing::Test {
  protected:
    void SetUp() override
    {
        const QString accounts = dir.filePath(QStringLiteral("accounts.json"));
        QFile file(accounts);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(R"({"projects": [
            {"name": "fit", "password": "p", "jpic": {"w": 800, "h": 600, "mode": "fit"}},
            {"name": "fill", "password": "p", "jpic": {"w": 800, "h": 600, "mode": "fill"}},
            {"name": "huge", "password": "p", "jpic": {"w": 8000, "h": 6000, "mode": "fit"}},
            {"name": "tiny", "password": "p", "jpic": {"w": 90, "h": 60, "mode": "fit"}},
            {"name": "plain", "password": "p"},
            {"name": "same", "password": "p", "page": "iframe-same"},
            {"name": "dialogs", "password": "p", "page": "dialogs"},
            {"name": "download", "password": "p", "page": "download"},
            {"name": "popup", "password": "p", "page": "popup"}],
            "devices": [{"serial": "10086001", "password": "p"}]})");
        file.close();
        cloud = std::make_unique<FakeCloudProcess>(accounts);
        ASSERT_TRUE(cloud->Started()) << cloud->ErrorOutput().toStdString();
        mgr = std::make_unique<TpcMgr>(dir.path());
    }

    // A Lumiface project of the stand-in, logged in.
    std::unique_ptr<TpcItem> LoggedIn(const QString &project, qint32 type = ItemTypeLumiface)
    {
        auto item = std::make_unique<TpcItem>();
        item->Name = project;
        item->RegName = project;
        item->RegPass = QStringLiteral("p");
        item->Type = type;
        item->CustGUIServer = cloud->HttpBase();
        item->CustQuvServer = cloud->HttpBase();
        EXPECT_TRUE(item->Login(mgr->HttpCache, mgr->ServiceHosts));
        return item;
    }

    // Opens the window with a client area of that size and shows the item in it.
    void Show(TpcItem &item, int width = 1024, int height = 768, TSupervisorOptions options = {})
    {
        window = std::make_unique<TfrmChrom>(mgr.get());
        supervisor = std::make_unique<TPageSupervisor>(*window, mgr->Logins, std::move(options));
        SuperviseWindow(*window, *supervisor);
        window->resize(width, height);
        window->show();
        ASSERT_TRUE(WaitFor([&] { return window->Browser() != nullptr && window->size() == QSize(width, height); }))
            << window->width() << "x" << window->height();
        supervisor->Show(item);
    }

    // The browser's zoom in percent.
    double ZoomPercent() const { return window->Browser()->zoomFactor() * 100; }

    QTemporaryDir dir;
    std::unique_ptr<FakeCloudProcess> cloud;
    std::unique_ptr<TpcMgr> mgr;
    std::unique_ptr<TfrmChrom> window;
    std::unique_ptr<TPageSupervisor> supervisor; // recovers the page as in the programs
};
