/*
 * Checks that choosing a monitor on a second X screen of the display logs one explanatory line and
 * leaves the window where it is.
 */
#include "KioskTestSupport.h"
#include "common/DebugPrint.h"
#include "kiosk/ScreenChooser.h"

#include <QWindow>

#include <xcb/xcb.h>

namespace {

int XScreenCount()
{
    auto *x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    // On a platform other than X11 the interface is null, and the 0 makes the test skip.
    return x11 ? xcb_setup_roots_length(xcb_get_setup(x11->connection())) : 0;
}

// "Screen=1" on a display with two X screens names a screen the runner cannot reach: it must say so.
TEST(XScreens, AMonitorOnAnotherXScreenIsNamedAsUnreachable)
{
    if (XScreenCount() < 2)
        GTEST_SKIP() << "needs a display with two X screens (QUV_X11_SCREEN=\"1280x800x24 -screen 1 800x600x24\")";
    QStringList lines;
    SetDebugPrintSink([&](const QString &line) { lines << line; });
    QWidget window;
    window.show();
    new TScreenChooser(window, QStringLiteral("1"));
    // The sink refers to the local list, so it is removed before that goes away; the message must
    // therefore come during construction.
    SetDebugPrintSink({});
    ASSERT_EQ(lines.size(), 1);
    EXPECT_TRUE(lines[0].contains(QStringLiteral("monitor \"1\" is on another X screen of this display; the window "
                                                 "stays on X screen 0: start the runner with DISPLAY=:")))
        << lines[0].toStdString();
    EXPECT_EQ(window.screen(), QGuiApplication::primaryScreen());
}

} // namespace
