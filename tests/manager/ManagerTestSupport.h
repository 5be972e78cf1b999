#pragma once

#include "CurlClient.h"
#include "FakeCloudProcess.h"
#include "WaitFor.h"
#include "common/MessageDialogs.h"
#include "items/ItemManager.h"
#include "manager/DeskMgrWindow.h"
#include "manager/ItemEditor.h"

#include <QCheckBox>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

// The items' window in these tests: remembers what it was asked to show.
class TRecordingView : public TpcItemView {
  public:
    bool IsShown() const override { return shown; }
    void ShowView() override { shown = true; }
    void LoadItem(TpcItem &item) override { loaded.push_back(&item); }
    void ShowRunError(const QString &text) override { ShowError(text); }

    bool shown = false;
    std::vector<TpcItem *> loaded;
};

// Credentials of the stand-in service's accounts (tests/fakecloud/data/accounts.json).
struct TAccount {
    const char16_t *regName;
    const char16_t *password;
    qint32 type;
    const char16_t *typeText;
};
inline const TAccount DeviceAccount{u"10086001", u"dev&pw=1", ItemTypeDevice, u"设备"};
inline const TAccount GroupAccount{u"一号车间", u"g&P=x", ItemTypeGroup, u"设备组"};
inline const TAccount ProjectAccount{u"演示项目", u"密码1", ItemTypeLumiface, u"Lumiface"};

// A manager program folder, the stand-in service, and the main window on the item manager.
class ManagerFixture : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_TRUE(cloud.Started()) << cloud.ErrorOutput().toStdString(); }

    void TearDown() override
    {
        if (window)
            window->hide();
    }

    // An item of an account whose servers are the stand-in's.
    std::unique_ptr<TpcItem> AccountItem(const TAccount &account, const QString &name)
    {
        auto item = std::make_unique<TpcItem>();
        item->Name = name;
        item->RegName = QString::fromUtf16(account.regName);
        item->RegPass = QString::fromUtf16(account.password);
        item->Type = account.type;
        SetServers(*item);
        return item;
    }

    void SetServers(TpcItem &item)
    {
        item.CustQuvServer = item.CustGroupServer = item.CustGUIServer = cloud.HttpBase();
    }

    // Writes the data file beside the program with Lumiface items of these display names.
    void WriteDataFile(const QStringList &names)
    {
        TpcMgr writer(programDir.path());
        for (const QString &name : names)
            writer.Add(AccountItem(ProjectAccount, name));
        ASSERT_TRUE(writer.Save(DataPath(), ObjArAuto));
    }

    QString DataPath() const { return programDir.filePath(DataFileName); }

    QByteArray DataFileBytes() const
    {
        QFile file(DataPath());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    // The display names in the data file on disk.
    QStringList NamesOnDisk() const
    {
        TpcMgr reader(programDir.path());
        reader.Load(DataPath());
        QStringList names;
        for (int i = 0; i < reader.Count(); ++i)
            names << reader.Item(i)->Name;
        return names;
    }

    QStringList NamesInMemory() const
    {
        QStringList names;
        for (int i = 0; i < mgr.Count(); ++i)
            names << mgr.Item(i)->Name;
        return names;
    }

    // Shows the main window, which loads the data file.
    TfrmDeskMgr &OpenWindow()
    {
        window = std::make_unique<TfrmDeskMgr>(mgr, view);
        window->show();
        return *window;
    }

    TdlgItemEditor &Editor() const { return window->Editor(); }

    template <typename T> T *Control(const char *name) const
    {
        T *control = window->findChild<T *>(QLatin1String(name));
        EXPECT_NE(control, nullptr) << name;
        return control;
    }

    QLineEdit &Edit(const char *name) const { return *Control<QLineEdit>(name); }
    QCheckBox &Check(const char *name) const { return *Control<QCheckBox>(name); }
    QPushButton &Button(const char *name) const { return *Control<QPushButton>(name); }

    // Triggers one of the window's commands by its action name; a run returns once its login is over.
    void Trigger(const char *name) const
    {
        Control<QAction>(name)->trigger();
        EXPECT_TRUE(WaitFor([&] { return !window->IsRunning(); }));
    }

    // Runs steps on the editor once it is open; a command that opens it (modal) returns after it closed. Should
    // the steps leave it open, it is cancelled so that a failing test cannot hang.
    void WhenEditorOpens(std::function<void(TdlgItemEditor &)> steps)
    {
        auto *poll = new QTimer(window.get());
        poll->setInterval(10);
        QObject::connect(poll, &QTimer::timeout, poll, [this, poll, steps] {
            TdlgItemEditor &editor = Editor();
            if (!editor.isVisible())
                return;
            poll->deleteLater();
            steps(editor);
            if (editor.isVisible())
                editor.reject();
        });
        poll->start();
    }

    // Fills the credentials and display name and presses "确认"; answers whether the dialog closed.
    bool Confirm(const QString &regName, const QString &password, const QString &name)
    {
        Edit("edtRegName").setText(regName);
        Edit("edtRegPass").setText(password);
        Edit("edtDisp").setText(name);
        Button("btnDlgOk").click();
        EXPECT_TRUE(WaitFor([&] { return !Editor().IsLoggingIn(); }));
        return !Editor().isVisible();
    }

    // Login requests the stand-in service answered so far.
    int LoginRequests()
    {
        const QJsonObject requests = Stats().value(QStringLiteral("requests")).toObject();
        return requests.value(QStringLiteral("/exlog")).toInt() + requests.value(QStringLiteral("/loguser")).toInt() +
               requests.value(QStringLiteral("/login")).toInt();
    }

    QJsonObject Stats() { return cloud.Stats(client); }

    FakeCloudProcess cloud{QStringLiteral(FAKECLOUD_ACCOUNTS)};
    CurlClient client;
    QTemporaryDir programDir;
    TpcMgr mgr{programDir.path()};
    TRecordingView view;
    DialogSeam seam;
    std::unique_ptr<TfrmDeskMgr> window;
};
