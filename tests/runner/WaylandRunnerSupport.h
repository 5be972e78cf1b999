#pragma once
// What the runner's tests as a Wayland client of a headless weston share (tests/browser/run-wayland): the stand-in
// with its demo panel, the kiosk item, the runner run until its page is fitted, and what the compositor shows.
#include "CurlClient.h"
#include "FakeCloudProcess.h"
#include "browser/BrowserWindow.h"
#include "items/ItemManager.h"

#include <QApplication>
#include <QGuiApplication>
#include <QImage>
#include <QPoint>
#include <QRect>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>
#include <optional>

// The stand-in's demo panel: an 800x600 design on a page whose background is this colour.
inline constexpr QRgb PageBackground = qRgb(0x0b, 0x15, 0x20);

// Pixels that differ between two screenshots inside area.
int ChangedPixels(const QImage &before, const QImage &after, const QRect &area);

// A popup or dialog as the compositor shows it: exposed, and its own picture on screen where the page was.
struct OnScreen {
    bool Exposed = false;
    std::optional<QPoint> Place;
    int Changed = 0; // pixels there unlike the page-only screenshot
    int Area = 0;
};

OnScreen Inspect(QWidget &popup, const QImage &pageShot);

class WaylandRunnerTest : public ::testing::Test {
  protected:
    void SetUp() override
    {
        if (qEnvironmentVariableIsSet("QUV_NO_WAYLAND"))
            GTEST_SKIP() << "no headless Wayland compositor here: " << qgetenv("QUV_NO_WAYLAND").constData();
        ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("wayland"));
        ASSERT_TRUE(cloud.Started()) << cloud.ErrorOutput().toStdString();
    }

    // Stores the kiosk item, with zoom entries or not, and the exit PIN's hash (empty: none).
    void SaveKioskItem(bool useZoom = false, const QString &exitPinHash = QString())
    {
        TpcMgr mgr(programDir.path());
        mgr.SysSetting.ExitPin = exitPinHash;
        auto item = std::make_unique<TpcItem>();
        item->Name = QStringLiteral("演示项目 看板");
        item->RegName = QStringLiteral("演示项目");
        item->RegPass = QStringLiteral("lumi-pass");
        item->Type = ItemTypeLumiface;
        item->AutoFullScreen = true;
        item->SwitchFullScreen = true;
        item->UseZoom = useZoom;
        item->CustGUIServer = cloud.HttpBase();
        mgr.Add(std::move(item));
        ASSERT_TRUE(mgr.Save(mgr.DefaultDataPath(), ObjArAuto));
    }

    FakeCloudProcess cloud{QStringLiteral(DEMO_ACCOUNTS)};
    CurlClient client;
    QTemporaryDir programDir;
};

// The kiosk window once its page is fitted on the full-screen output, or null.
TfrmChrom *FittedKioskWindow(FakeCloudProcess &cloud, CurlClient &client);

// Runs the runner on its program folder; once its page is fitted on the output, act gets the window (act closes the
// window to end the runner).
int RunOnceFitted(FakeCloudProcess &cloud, CurlClient &client, const QString &programDir,
                  const std::function<void(TfrmChrom *window)> &act);

// As RunOnceFitted, with a screenshot of the fitted page.
int RunWhenFitted(FakeCloudProcess &cloud, CurlClient &client, const QString &programDir,
                  const std::function<void(TfrmChrom *window, const QImage &pageShot)> &act);

// Runs answer on the first modal dialog of type T that shows, from inside the dialog's own event loop.
template <typename T> class DialogAnswer {
  public:
    explicit DialogAnswer(std::function<void(T &)> answer)
    {
        m_poll.setInterval(50);
        QObject::connect(&m_poll, &QTimer::timeout, [this, answer] {
            auto *dialog = qobject_cast<T *>(QApplication::activeModalWidget());
            if (!dialog || !dialog->isVisible())
                return;
            m_poll.stop();
            answer(*dialog);
            m_answered = true;
        });
        m_poll.start();
    }
    bool Answered() const { return m_answered; }

  private:
    QTimer m_poll;
    bool m_answered = false;
};
