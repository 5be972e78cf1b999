// The kiosk's dialogs as a Wayland compositor shows them (tests/browser/run-wayland, weston's kiosk shell at the
// size QUV_WAYLAND_SCREEN gives): the PIN dialog and an error box lie wholly on the output, over the page.
#include "KioskTestSupport.h"
#include "WestonScreenshot.h"
#include "WhenModal.h"
#include "common/MessageDialogs.h"
#include "items/ExitPin.h"

#include <QMessageBox>
#include <QWindow>

namespace {

// Saves a screenshot as QUV_SCREENSHOT_DIR/NAME-wayland-SIZE.png when that folder is given.
void Keep(const QImage &shot, const QString &name)
{
    const QString folder = qEnvironmentVariable("QUV_SCREENSHOT_DIR");
    if (!folder.isEmpty() && !shot.isNull())
        shot.save(QDir(folder).filePath(
            QStringLiteral("%1-wayland-%2x%3.png").arg(name).arg(shot.width()).arg(shot.height())));
}

class WaylandDialogsTest : public KioskTestBase {
  protected:
    void SetUp() override
    {
        if (qEnvironmentVariableIsSet("QUV_NO_WAYLAND"))
            GTEST_SKIP() << "no headless Wayland compositor here: " << qgetenv("QUV_NO_WAYLAND").constData();
        ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("wayland"));
        KioskTestBase::SetUp();
    }

    // Where the dialog's whole picture is on the output (FindPicture only finds it whole), or none.
    std::optional<QPoint> PlaceOnOutput(QWidget &dialog, const char *name)
    {
        if (!WaitFor([&] { return dialog.windowHandle() && dialog.windowHandle()->isExposed(); }, 5000))
            return std::nullopt;
        Pump(1000); // its first frame reaches the compositor
        const QImage shot = Screenshot();
        Keep(shot, QLatin1String(name));
        if (shot.isNull())
            return std::nullopt;
        EXPECT_EQ(shot.size(), window->screen()->size());
        return FindPicture(shot, dialog.grab().toImage());
    }
};

TEST_F(WaylandDialogsTest, PinDialogAndErrorBoxAreWhollyOnTheOutput)
{
    mgr->SysSetting.ExitPin = *HashExitPin(QStringLiteral("2468"));
    Open();
    std::optional<QPoint> pin;
    QSize pinSize;
    WhenPinAsked([&](QWidget &dialog) {
        pin = PlaceOnOutput(dialog, "pin");
        pinSize = dialog.size();
        Cancel(dialog);
    });
    window->Commands().Run(TContextCommands::CMD_LEAVE_FULLSCREEN);
    ASSERT_EQ(pinAsked, 1);
    EXPECT_TRUE(pin) << "the PIN dialog (" << pinSize.width() << "x" << pinSize.height()
                     << ") is not wholly on the output";

    std::optional<QPoint> error;
    WhenModal<QMessageBox>(pollers, [&](QMessageBox &box) {
        error = PlaceOnOutput(box, "error");
        box.button(QMessageBox::Ok)->click();
    });
    window->ShowRunError(QStringLiteral("登录错误: <b>密码错误</b>"));
    EXPECT_TRUE(error) << "the error box is not wholly on the output";
}

} // namespace
