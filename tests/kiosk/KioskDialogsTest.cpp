// The kiosk's dialogs as the X server and its window manager hold them: run under openbox, twm and no manager
// (QUV_X11_WM names which) at the panel sizes QUV_X11_SCREEN gives. The PIN dialog and an error box lie inside
// the screen, are transient for the kiosk and ask for no minimise or maximise, stay above the full-screen window
// and come back from an iconify.
#include "KioskTestSupport.h"
#include "WhenModal.h"
#include "X11Props.h"
#include "common/TouchSize.h"
#include "common/X11Window.h"
#include "items/ExitPin.h"

#include <QDialog>
#include <QDir>
#include <QElapsedTimer>
#include <QLabel>
#include <QMessageBox>
#include <QProcess>
#include <QWebEnginePage>
#include <QWebEngineView>
#include <QWindow>

#include <algorithm>
#include <iostream>

namespace {

const QString Pin = QStringLiteral("2468");

// Motif hint bits (flags, functions, decorations).
constexpr uint MotifAll = 1;
constexpr uint MotifFunctionMinimize = 8;
constexpr uint MotifFunctionMaximize = 16;
constexpr uint MotifDecorationTitle = 8;
constexpr uint MotifDecorationMinimize = 16;
constexpr uint MotifDecorationMaximize = 32;

QString StackName()
{
    const QString wm = qEnvironmentVariable("QUV_X11_WM").section(QLatin1Char(' '), 0, 0);
    return wm.isEmpty() ? QStringLiteral("bare") : wm;
}

// Saves the whole screen as QUV_SCREENSHOT_DIR/NAME-STACK-SIZE.png when that folder is given.
void Screenshot(const QString &name, const QWidget &window)
{
    const QString folder = qEnvironmentVariable("QUV_SCREENSHOT_DIR");
    if (folder.isEmpty())
        return;
    const QSize size = window.screen()->size();
    const QString file = QDir(folder).filePath(
        QStringLiteral("%1-%2-%3x%4.png").arg(name, StackName()).arg(size.width()).arg(size.height()));
    QProcess::execute(QStringLiteral("/usr/bin/import"), {"-window", "root", file});
}

// The native window is mapped and viewable.
bool MappedWindow(WId window)
{
    xcb_connection_t *c = X11Connection();
    xcb_get_window_attributes_reply_t *attributes =
        xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, xcb_window_t(window)), nullptr);
    const bool viewable = attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE;
    free(attributes);
    return viewable;
}

// The dialog's window is on screen (mapped and viewable), not iconified.
bool Viewable(const QWidget &dialog)
{
    return MappedWindow(dialog.winId()) && !XProp(dialog.winId(), "WM_STATE").contains(QLatin1String("Iconic"));
}

// The dialog's top-level window (its frame, or itself) lies above the kiosk's in the root's stacking order.
bool Above(const QWidget &dialog, const QWidget &kiosk)
{
    xcb_connection_t *c = X11Connection();
    const std::vector<xcb_window_t> stacking = X11Stacking(c);
    const auto own = std::find(stacking.begin(), stacking.end(), X11TopLevel(c, xcb_window_t(dialog.winId())));
    const auto other =
        std::find(stacking.begin(), stacking.end(), X11TopLevel(c, xcb_window_t(kiosk.windowHandle()->winId())));
    return own != stacking.end() && other != stacking.end() && own > other;
}

// Shown as a person sees it: viewable, not iconified, above the kiosk.
bool ShownAbove(const QWidget &dialog, const QWidget &kiosk)
{
    return dialog.isVisible() && !dialog.isMinimized() && Viewable(dialog) && Above(dialog, kiosk);
}

struct MotifHints {
    uint Flags = 0;
    uint Functions = 0;
    uint Decorations = 0;
};

MotifHints ReadMotifHints(WId window)
{
    const QStringList fields = XProp(window, "_MOTIF_WM_HINTS").split(QLatin1Char(','), Qt::SkipEmptyParts);
    MotifHints hints;
    if (fields.size() >= 3) {
        hints.Flags = fields[0].trimmed().toUInt(nullptr, 0);
        hints.Functions = fields[1].trimmed().toUInt(nullptr, 0);
        hints.Decorations = fields[2].trimmed().toUInt(nullptr, 0);
    }
    return hints;
}

// Every push button of the dialog, in global coordinates, with its name or caption.
QList<std::pair<QString, QRect>> Buttons(const QWidget &dialog)
{
    QList<std::pair<QString, QRect>> buttons;
    for (const QPushButton *button : dialog.findChildren<QPushButton *>()) {
        if (button->isVisible())
            buttons.append({button->objectName().isEmpty() ? button->text() : button->objectName(),
                            QRect(button->mapToGlobal(QPoint(0, 0)), button->size())});
    }
    return buttons;
}

class KioskDialogsTest : public KioskTestBase {
  protected:
    // What the window manager and the screen show of a dialog over the full-screen kiosk.
    void ExpectKioskDialog(QWidget &dialog, const char *name)
    {
        SCOPED_TRACE(name);
        const QRect screen = window->screen()->geometry();
        ASSERT_TRUE(WaitFor([&] { return ShownAbove(dialog, *window); }, 5000))
            << "viewable " << Viewable(dialog) << ", above " << Above(dialog, *window);
        Pump(500); // the manager has placed and framed it
        const QRect frame = FrameGeometry(dialog.winId());
        EXPECT_TRUE(screen.contains(frame))
            << frame.x() << "," << frame.y() << " " << frame.width() << "x" << frame.height();
        for (const auto &[button, place] : Buttons(dialog)) {
            EXPECT_TRUE(screen.contains(place)) << button.toStdString() << " at " << place.y();
            EXPECT_GE(place.height(), TouchTargetPixels) << button.toStdString();
        }
        EXPECT_EQ(
            XProp(dialog.winId(), "WM_TRANSIENT_FOR").section(QLatin1Char('#'), 1).trimmed().toULongLong(nullptr, 16),
            window->windowHandle()->winId()); // Qt's widget id is stale once full screen re-created it
        EXPECT_TRUE(XProp(dialog.winId(), "_NET_WM_WINDOW_TYPE").contains(QLatin1String("_NET_WM_WINDOW_TYPE_DIALOG")));
        const MotifHints hints = ReadMotifHints(dialog.winId());
        EXPECT_EQ(hints.Flags & 3, 3u); // functions and decorations both given
        EXPECT_EQ(hints.Functions & (MotifAll | MotifFunctionMinimize | MotifFunctionMaximize), 0u) << hints.Functions;
        EXPECT_EQ(hints.Decorations &
                      (MotifAll | MotifDecorationTitle | MotifDecorationMinimize | MotifDecorationMaximize),
                  0u)
            << hints.Decorations;
        Screenshot(QLatin1String(name), *window);
    }

    // Asks the manager to iconify the dialog as a minimise button or xdotool does (ICCCM WM_CHANGE_STATE Iconic);
    // answers how long the dialog took to be shown above the kiosk again, or -1 after 2 s.
    qint64 IconifyAndTimeReturn(QWidget &dialog)
    {
        QElapsedTimer clock;
        clock.start();
        EXPECT_EQ(QProcess::execute(QStringLiteral("xdotool"), {"windowminimize", QString::number(dialog.winId())}), 0);
        // Where a manager takes the request the dialog leaves the screen for a moment; without one nothing happens.
        const bool left = WaitFor([&] { return !ShownAbove(dialog, *window); }, 300);
        const qint64 back = WaitFor([&] { return ShownAbove(dialog, *window); }, 2000) ? clock.elapsed() : -1;
        std::cout << StackName().toStdString() << ": "
                  << (left ? "iconified, back after " : "not iconified, shown after ") << back << " ms" << std::endl;
        return back;
    }
};

TEST_F(KioskDialogsTest, PinDialogFitsStaysAboveOffersNoMinimiseAndComesBackFromIconify)
{
    mgr->SysSetting.ExitPin = *HashExitPin(Pin);
    Open();
    qint64 back = -2;
    WhenPinAsked([&](QWidget &dialog) {
        ExpectKioskDialog(dialog, "pin");
        back = IconifyAndTimeReturn(dialog);
        Cancel(dialog);
    });
    window->Commands().Run(TContextCommands::CMD_LEAVE_FULLSCREEN);
    EXPECT_EQ(pinAsked, 1);
    EXPECT_GE(back, 0) << "the PIN dialog was not back within 2 s";
    EXPECT_TRUE(window->IsFullScreen());
}

TEST_F(KioskDialogsTest, PageDialogsKeepAboveTheKioskWithoutMinimise)
{
    Open();
    struct Case {
        const char *name;
        const char *script;
    };
    const Case cases[] = {
        {"alert", "alert('报警: <b>锅炉温度过高</b>')"},
        {"confirm", "confirm('确认报警？')"},
        {"prompt", "prompt('请输入设定值')"},
    };
    for (const Case &c : cases) {
        bool seen = false;
        bool returned = false;
        WhenModal<QDialog>(pollers, [&](QDialog &dialog) {
            ExpectKioskDialog(dialog, c.name);
            seen = true;
            dialog.reject();
        });
        window->Browser()->page()->runJavaScript(QString::fromUtf8(c.script),
                                                 [&](const QVariant &) { returned = true; });
        EXPECT_TRUE(WaitFor([&] { return returned; }, 20000)) << c.name;
        EXPECT_TRUE(seen) << c.name;
    }
}

TEST_F(KioskDialogsTest, ErrorBoxShowsAboveTheFullScreenWindowAndKeepsAServersMarkupAsText)
{
    Open();
    const QString text = QStringLiteral("登录错误: <b>密码错误</b><img src=x>（代码 2）");
    QString shownText;
    Qt::TextFormat format = Qt::RichText;
    bool backOnTop = false;
    qint64 back = -2;
    WhenModal<QMessageBox>(pollers, [&](QMessageBox &box) {
        ExpectKioskDialog(box, "error");
        shownText = box.findChild<QLabel *>(QStringLiteral("qt_msgbox_label"))->text();
        format = box.textFormat();
        // The kiosk raises itself (as it does to stay on top, or bypassing the manager): the box is back above it.
        window->raise();
        backOnTop = WaitFor([&] { return ShownAbove(box, *window); }, 1000);
        back = IconifyAndTimeReturn(box);
        box.button(QMessageBox::Ok)->click();
    });
    window->ShowRunError(text);
    EXPECT_EQ(shownText, text);
    EXPECT_EQ(format, Qt::PlainText);
    EXPECT_TRUE(backOnTop);
    EXPECT_GE(back, 0) << "the error box was not back within 2 s";
}

TEST_F(KioskDialogsTest, AnErrorBoxOpenedBeforeTheKioskShowsIsAboveItOnceItDoes)
{
    // A login refused at once at start: the box opens while the full-screen window is still to be shown.
    window = std::make_unique<TfrmChrom>(mgr.get());
    window->ToggleFullScreen();
    bool shownAbove = false;
    WhenModal<QMessageBox>(pollers, [&](QMessageBox &box) {
        window->show();
        // Mapped at the screen's size: over the box, unless the box keeps above it.
        shownAbove = WaitFor(
            [&] {
                return window->geometry() == window->screen()->geometry() &&
                       MappedWindow(window->windowHandle()->winId()) && ShownAbove(box, *window);
            },
            3000);
        Screenshot(QStringLiteral("error-before-show"), *window);
        box.button(QMessageBox::Ok)->click();
    });
    window->ShowRunError(QStringLiteral("登录错误: 服务器拒绝登录：服务暂停（代码 4）"));
    EXPECT_TRUE(shownAbove) << "the box is not above the kiosk window shown after it";
}

} // namespace
