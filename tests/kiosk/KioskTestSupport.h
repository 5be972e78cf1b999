#pragma once

#include "ScriptedService.h"
#include "WaitFor.h"
#include "browser/BrowserWindow.h"
#include "items/Item.h"
#include "items/ItemManager.h"
#include "kiosk/KioskPanel.h"

#include <QApplication>
#include <QObject>
#include <QPushButton>
#include <QScreen>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

// A runner's window with its kiosk layer over a page of the scripted service, started from a manager whose
// settings and configuration the test sets.
class KioskTestBase : public ::testing::Test {
  protected:
    void SetUp() override
    {
        service.Reply("/Gui", "<html><body><h1>车间</h1><input id='t'></body></html>", 200, "text/html; charset=utf-8");
        mgr = std::make_unique<TpcMgr>(dir.path());
    }

    // Shows the item (full screen and F11 as given) in a window whose kiosk layer has started.
    void Open(bool fullScreen = true)
    {
        item.Name = QStringLiteral("kiosk");
        item.Type = ItemTypeLumiface;
        item.AutoFullScreen = fullScreen;
        item.SwitchFullScreen = true;
        item.SetSession({QStringLiteral("S1"), service.Base(), QString(), 0});
        window = std::make_unique<TfrmChrom>(mgr.get());
        panel = std::make_unique<TKioskPanel>(*mgr, *window);
        window->show();
        ASSERT_TRUE(WaitFor([&] { return window->Browser() != nullptr; }));
        panel->Start();
        window->LoadItem(item);
        ASSERT_TRUE(WaitFor([&] { return service.Count("/Gui") == 1; }));
        if (fullScreen) {
            ASSERT_TRUE(WaitFor([&] { return window->geometry() == window->screen()->geometry(); }, 5000));
        }
    }

    // The PIN dialog on screen, or null.
    static QWidget *PinDialog()
    {
        for (QWidget *widget : QApplication::topLevelWidgets()) {
            if (widget->objectName() == QLatin1String("PinDialog") && widget->isVisible())
                return widget;
        }
        return nullptr;
    }

    // Runs act on the PIN dialog once it shows (from inside its event loop); counts how often it showed.
    void WhenPinAsked(std::function<void(QWidget &dialog)> act)
    {
        auto *poll = new QTimer(&pollers); // a poller that never fired dies with its test
        QObject::connect(poll, &QTimer::timeout, [this, poll, act] {
            if (QWidget *dialog = PinDialog()) {
                poll->stop();
                poll->deleteLater();
                ++pinAsked;
                act(*dialog);
            }
        });
        poll->start(20);
    }

    static QPushButton *Key(QWidget &dialog, const char *name) { return dialog.findChild<QPushButton *>(name); }

    // Types digits on the pad and presses OK.
    static void Enter(QWidget &dialog, const QString &digits)
    {
        for (QChar digit : digits)
            Key(dialog, qPrintable(QStringLiteral("pinKey") + digit))->click();
        Key(dialog, "pinOk")->click();
    }

    static void Cancel(QWidget &dialog) { Key(dialog, "pinCancel")->click(); }

    ScriptedService service;
    QTemporaryDir dir;
    std::unique_ptr<TpcMgr> mgr;
    TpcItem item;
    std::unique_ptr<TfrmChrom> window;
    std::unique_ptr<TKioskPanel> panel;
    int pinAsked = 0;
    QObject pollers;
};
