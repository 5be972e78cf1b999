// The runner as a Wayland client of a headless weston (tests/browser/run-wayland): the kiosk item's page covers
// the whole output, fitted, and F11 is a key of the window there, with no message about the system-wide grab.
#include "BrowserWindow.h"
#include "CurlClient.h"
#include "FakeCloudProcess.h"
#include "GuiTestSupport.h"
#include "ItemManager.h"
#include "MessageDialogs.h"
#include "RunnerStartup.h"

#include <QApplication>
#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QProcess>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <QWebEngineView>

#include <gtest/gtest.h>

namespace {

// The stand-in's demo panel: an 800x600 design on a page whose background is this colour.
const QRgb PageBackground = qRgb(0x0b, 0x15, 0x20);

// The whole output as weston shows it, or a null image.
QImage Screenshot(const QString &folder)
{
    QProcess shooter;
    shooter.setWorkingDirectory(folder);
    shooter.start(qEnvironmentVariable("QUV_WESTON_SCREENSHOOTER"), QStringList());
    if (!shooter.waitForFinished(10000) || shooter.exitCode() != 0)
        return QImage();
    const QStringList shots = QDir(folder).entryList({QStringLiteral("wayland-screenshot*.png")});
    return shots.isEmpty() ? QImage() : QImage(folder + QLatin1Char('/') + shots.first());
}

class WaylandRunnerTest : public ::testing::Test {
  protected:
    void SetUp() override
    {
        if (qEnvironmentVariableIsSet("QUV_NO_WAYLAND"))
            GTEST_SKIP() << "no headless Wayland compositor here: " << qgetenv("QUV_NO_WAYLAND").constData();
        ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("wayland"));
        ASSERT_TRUE(cloud.Started()) << cloud.ErrorOutput().toStdString();
        TpcMgr mgr(programDir.path());
        auto item = std::make_unique<TpcItem>();
        item->Name = QStringLiteral("演示项目 看板");
        item->RegName = QStringLiteral("演示项目");
        item->RegPass = QStringLiteral("lumi-pass");
        item->Type = ItemTypeLumiface;
        item->AutoFullScreen = true;
        item->SwitchFullScreen = true;
        item->CustGUIServer = cloud.HttpBase();
        mgr.Add(std::move(item));
        ASSERT_TRUE(mgr.Save(mgr.DefaultDataPath(), ObjArAuto));
    }

    FakeCloudProcess cloud{QStringLiteral(DEMO_ACCOUNTS)};
    CurlClient client;
    QTemporaryDir programDir;
    QTemporaryDir shots;
};

TEST_F(WaylandRunnerTest, ShowsTheKioskPageFullScreenFittedWithF11AsAWindowKey)
{
    DialogSeam seam;
    bool fitted = false;
    QRect geometry;
    double designHeight = 0;
    QImage shot;
    bool leftWithF11 = false;
    bool backWithF11 = false;
    QTimer watcher;
    watcher.setInterval(50);
    QObject::connect(&watcher, &QTimer::timeout, [&] {
        for (QWidget *widget : QApplication::topLevelWidgets()) {
            auto *window = qobject_cast<TfrmChrom *>(widget);
            if (!window || !window->isVisible() || cloud.Requests(client, "/Gui") == 0)
                continue;
            watcher.stop();
            fitted = WaitFor([&] { return window->Scaler().GuiInfo().GuiMode >= 0; });
            WaitFor([&] { return window->geometry() == window->screen()->geometry(); }, 5000);
            geometry = window->geometry();
            designHeight = 600 * window->Browser()->zoomFactor();
            Pump(2000); // the fitted frame reaches the compositor
            shot = Screenshot(shots.path());

            // A headless weston has no keyboard to give the focus: the window is made Qt's active one, as the
            // compositor does on a panel, so that the key reaches it as a typed one would.
            if (!window->isActiveWindow())
                QApplication::setActiveWindow(window);
            QWidget *target = QApplication::focusWidget() ? QApplication::focusWidget() : window;
            QTest::keyClick(target, Qt::Key_F11);
            const QRect screen = window->screen()->geometry();
            leftWithF11 = WaitFor([&] { return !window->IsFullScreen() && window->geometry() != screen; }, 3000);
            QTest::keyClick(target, Qt::Key_F11);
            backWithF11 = WaitFor([&] { return window->IsFullScreen() && window->geometry() == screen; }, 3000);

            window->close();
        }
    });
    watcher.start();
    EXPECT_EQ(RunRunner(programDir.path()), 0);

    EXPECT_TRUE(fitted);
    EXPECT_EQ(geometry, QRect(0, 0, 1280, 800));
    EXPECT_NEAR(designHeight, 800, 2); // 800x600 fitted into 1280x800: the height decides
    ASSERT_FALSE(shot.isNull()) << "weston-screenshooter gave no picture";
    EXPECT_EQ(shot.size(), QSize(1280, 800));
    // The page's own background in every corner right of the design: no panel, background or frame of weston.
    for (const QPoint corner : {QPoint(1279, 0), QPoint(1279, 799), QPoint(1100, 400)})
        EXPECT_EQ(shot.pixel(corner) & 0xffffff, PageBackground & 0xffffff) << corner.x() << "," << corner.y();
    // The design itself paints: many colours left of the margin.
    QSet<QRgb> colours;
    for (int y = 0; y < 800; y += 7)
        for (int x = 0; x < 1060; x += 7)
            colours.insert(shot.pixel(x, y));
    EXPECT_GT(colours.size(), 50);
    if (qEnvironmentVariableIsSet("QUV_SCREENSHOT_DIR"))
        shot.save(qEnvironmentVariable("QUV_SCREENSHOT_DIR") + "/wayland-runner.png");

    EXPECT_TRUE(leftWithF11);
    EXPECT_TRUE(backWithF11);
    for (const DialogRecord &dialog : seam.Shown())
        ADD_FAILURE() << "dialog: " << dialog.Text.toStdString();
}

} // namespace
