// The runner as a Wayland client of a headless weston (tests/browser/run-wayland): the kiosk item's page covers
// the whole output, fitted, and F11 is a key of the window there, with no message about the system-wide grab; a
// dialog over the page uncovers no panel under the kiosk shell; the page's window keeps the output from going idle.
#include "WaylandRunnerSupport.h"

#include "WaitFor.h"
#include "WestonScreenshot.h"
#include "common/DebugPrint.h"
#include "common/MessageDialogs.h"
#include "runner/RunnerStartup.h"

#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QSet>
#include <QTest>
#include <QWebEngineView>
#include <QWindow>

#include <cstdio>

namespace {

TEST_F(WaylandRunnerTest, ShowsTheKioskPageFullScreenFittedWithF11AsAWindowKey)
{
    SaveKioskItem();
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
            shot = Screenshot();

            // A headless weston has no keyboard to give the focus: the window is made Qt's active one, as the
            // compositor does on a panel, so that the key reaches it as a typed one would.
            // Qt 6.5 deprecates QApplication::setActiveWindow for QWidget::activateWindow, which only asks the
            // compositor, and this one gives no focus: the test still sets Qt's active window itself.
            if (!window->isActiveWindow()) {
                QT_WARNING_PUSH
                QT_WARNING_DISABLE_DEPRECATED
                QApplication::setActiveWindow(window);
                QT_WARNING_POP
            }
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
    // weston 14's desktop shell keeps a full-screen window above its panel only while the window has the focus,
    // which a compositor without a seat gives to no window; the run with a seat checks the corners there.
    const bool unfocusedUnderPanel = !qEnvironmentVariableIsSet("QUV_WAYLAND_SEAT") &&
                                     qEnvironmentVariable("QUV_WESTON_SHELL") == QLatin1String("desktop-shell.so") &&
                                     qEnvironmentVariableIntValue("QUV_WESTON_VERSION") >= 14;
    if (!unfocusedUnderPanel) {
        for (const QPoint corner : {QPoint(1279, 0), QPoint(1279, 799), QPoint(1100, 400)})
            EXPECT_EQ(shot.pixel(corner) & 0xffffff, PageBackground & 0xffffff) << corner.x() << "," << corner.y();
    }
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
    if (unfocusedUnderPanel)
        GTEST_SKIP() << "the output's corners: weston " << qPrintable(qEnvironmentVariable("QUV_WESTON_VERSION"))
                     << " shows its panel over a full-screen window without the focus, and without a seat no window "
                        "has it (run-wayland --seat checks them)";
}

// Under weston's kiosk shell (run-wayland --kiosk-shell, as the README's weston line has it) a dialog over the
// full-screen page uncovers no panel and no launcher; the desktop shell shows its panel along the top then.
TEST_F(WaylandRunnerTest, ADialogOverTheFullScreenPageUncoversNoPanel)
{
    if (qEnvironmentVariable("QUV_WESTON_SHELL") != QLatin1String("kiosk-shell.so"))
        GTEST_SKIP() << "weston runs another shell here: " << qPrintable(qEnvironmentVariable("QUV_WESTON_SHELL"));
    SaveKioskItem();
    QImage pageShot;
    QImage dialogShot;
    bool answered = false;
    const int exitCode = RunWhenFitted(cloud, client, programDir.path(), [&](TfrmChrom *window, const QImage &shot) {
        pageShot = shot;
        DialogAnswer<QMessageBox> answer([&](QMessageBox &box) {
            WaitFor([&] { return box.windowHandle() && box.windowHandle()->isExposed(); }, 5000);
            Pump(700); // its first frame reaches the compositor
            dialogShot = Screenshot();
            box.button(QMessageBox::Ok)->click();
        });
        window->Browser()->page()->runJavaScript(QStringLiteral("confirm('确认报警？')"));
        answered = WaitFor([&] { return answer.Answered(); }, 20000);
        window->close();
    });
    EXPECT_EQ(exitCode, 0);

    ASSERT_TRUE(answered);
    ASSERT_FALSE(pageShot.isNull()) << "weston-screenshooter gave no picture";
    ASSERT_FALSE(dialogShot.isNull());
    // The page's title row lies where the panel would be and stays as it was (its clock, further right, ticks).
    const QRect top(0, 0, 880, 40);
    EXPECT_LT(ChangedPixels(pageShot, dialogShot, top), top.width() * top.height() / 100);
    for (const QPoint corner : {QPoint(1279, 0), QPoint(1279, 799)}) // the page beside its design, as before
        EXPECT_EQ(dialogShot.pixel(corner) & 0xffffff, PageBackground & 0xffffff) << corner.x() << "," << corner.y();
}

// KeepScreenOn on Wayland: where the compositor offers idle inhibiting, the page's window holds an inhibitor and an
// output with an idle time (run-wayland with QUV_WESTON_IDLE_TIME) still shows the page after that time; where it
// does not, standard error says so once. Other runs (no idle time) see only the line; QUV_EXPECT_IDLE_INHIBIT says
// that the compositor offers it.
TEST_F(WaylandRunnerTest, KeepScreenOnInhibitsIdleOrSaysOnceThatItCannot)
{
    SaveKioskItem();
    QStringList lines;
    SetDebugPrintSink([&lines](const QString &line) { lines << line; });
    const int idleSeconds = qEnvironmentVariableIntValue("QUV_WESTON_IDLE_TIME");
    QImage shot;
    EXPECT_EQ(RunOnceFitted(cloud, client, programDir.path(),
                            [&](TfrmChrom *window) {
                                if (idleSeconds > 0) {
                                    // No input meanwhile: the compositor counts it idle.
                                    Pump((idleSeconds + 3) * 1000);
                                    if (!qEnvironmentVariableIsEmpty("QUV_WESTON_SCREENSHOOTER"))
                                        shot = Screenshot();
                                }
                                window->close();
                            }),
              0);
    SetDebugPrintSink(nullptr);

    const qsizetype notOffered = lines.filter(QStringLiteral("offers no idle inhibiting")).size();
    const qsizetype inhibited = lines.filter(QStringLiteral("idle inhibited on the window's Wayland surface")).size();
    EXPECT_EQ(notOffered + inhibited, 1) << lines.join('\n').toStdString();
    if (qEnvironmentVariableIsSet("QUV_EXPECT_IDLE_INHIBIT")) { // a compositor known to offer it (cage)
        EXPECT_EQ(inhibited, 1);
    }
    for (const QString &line : lines.filter(QStringLiteral("KeepScreenOn")))
        std::printf("%s\n", qPrintable(line));
    if (inhibited == 1 && idleSeconds > 0 && !qEnvironmentVariableIsEmpty("QUV_WESTON_SCREENSHOOTER")) {
        ASSERT_FALSE(shot.isNull()) << "the output was asleep";
        EXPECT_EQ(shot.pixel(1279, 0) & 0xffffff, PageBackground & 0xffffff) << "the output was blanked";
    }
    if (notOffered == 1 && idleSeconds > 0) // weston's output sleeps then: its screenshot client waits in vain
        std::printf("no idle inhibiting: after %d s %s\n", idleSeconds,
                    shot.isNull() ? "the output gave no screenshot (asleep)" : "the output still drew");
}

} // namespace
