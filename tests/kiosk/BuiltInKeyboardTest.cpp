// The built-in keyboard as a person uses it: real taps on its keys through the display system (xdotool on the X
// server, or on the X server weston reads its seat from), the text read back from the page or the dialog.
#include "KioskTestSupport.h"
#include "WestonScreenshot.h"
#include "common/MessageDialogs.h"
#include "kiosk/OnScreenKeyboard.h"

#include <QDir>
#include <QImage>
#include <QInputDialog>
#include <QLineEdit>
#include <QProcess>
#include <QQuickItem>
#include <QQuickWidget>
#include <QTemporaryDir>
#include <QWebEngineView>

#include <optional>

namespace {

bool OnWayland()
{
    return QGuiApplication::platformName().startsWith(QLatin1String("wayland"));
}

// xdotool on the display the test's input goes through.
bool Input(const QStringList &arguments)
{
    QProcess xdotool;
    if (OnWayland()) {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("DISPLAY"), qEnvironmentVariable("QUV_SEAT_DISPLAY"));
        xdotool.setProcessEnvironment(environment);
    }
    xdotool.start(QStringLiteral("xdotool"), arguments);
    return xdotool.waitForFinished(5000) && xdotool.exitCode() == 0;
}

bool Tap(QPoint where)
{
    return Input({"mousemove", QString::number(where.x()), QString::number(where.y()), "click", "1"});
}

// The whole screen as the display system shows it, or a null image.
QImage ScreenImage()
{
    if (!OnWayland())
        return QGuiApplication::primaryScreen()->grabWindow(0).toImage().convertToFormat(QImage::Format_RGB32);
    return Screenshot();
}

// The share of the widget's own picture that the screen shows at its place: near 1 when nothing covers it.
double ShareOnScreen(QWidget &widget)
{
    const QImage shot = ScreenImage();
    const QImage own = widget.grab().toImage().convertToFormat(QImage::Format_RGB32);
    const QPoint origin = widget.mapToGlobal(QPoint(0, 0)) * shot.devicePixelRatio();
    if (shot.isNull() || own.isNull())
        return 0;
    qint64 same = 0;
    for (int y = 0; y < own.height(); ++y) {
        for (int x = 0; x < own.width(); ++x) {
            const QPoint at = origin + QPoint(x, y);
            if (!shot.rect().contains(at))
                continue;
            const QRgb a = own.pixel(x, y);
            const QRgb b = shot.pixel(at);
            same += std::abs(qRed(a) - qRed(b)) + std::abs(qGreen(a) - qGreen(b)) + std::abs(qBlue(a) - qBlue(b)) < 24;
        }
    }
    return double(same) / (qint64(own.width()) * own.height());
}

// A key of the keyboard by the text on its cap, found in the keyboard's own layout.
QQuickItem *FindKey(QQuickItem *item, const QString &caption)
{
    if (!item || !item->isVisible())
        return nullptr;
    if (item->width() > 0 && item->property("key").isValid() &&
        item->property("displayText").toString().compare(caption, Qt::CaseInsensitive) == 0)
        return item;
    for (QQuickItem *child : item->childItems()) {
        if (QQuickItem *key = FindKey(child, caption))
            return key;
    }
    return nullptr;
}

class BuiltInKeyboardTest : public KioskTestBase {
  protected:
    void SetUp() override
    {
        if (const QByteArray why = qgetenv("QUV_NO_WAYLAND"); !why.isEmpty())
            GTEST_SKIP() << why.constData();
        if (OnWayland() && !qEnvironmentVariableIsSet("QUV_WAYLAND_SEAT"))
            GTEST_SKIP() << "a Wayland compositor without a seat takes no taps";
        KioskTestBase::SetUp();
        mgr->Config = ParseConfigFlags("OnScreenKeyboard=1\n");
    }

    TOnScreenKeyboard *Keyboard() const { return panel->findChild<TOnScreenKeyboard *>(); }

    QWidget *ShownPanel() const
    {
        TOnScreenKeyboard *keyboard = Keyboard();
        return keyboard && keyboard->IsShown() ? keyboard->Panel() : nullptr;
    }

    // Taps the key with caption on the shown keyboard; the character it types, or none.
    std::optional<QString> TapKey(const QString &caption)
    {
        auto *view = qobject_cast<QQuickWidget *>(ShownPanel());
        QQuickItem *key = nullptr;
        // A layout that changes (the symbols' page) is laid out on the next frame.
        if (!view || !WaitFor([&] { return (key = FindKey(view->rootObject(), caption)) != nullptr; }, 5000))
            return std::nullopt;
        const QString text = key->property("text").toString();
        const QString typed = key->property("uppercased").toBool() ? text.toUpper() : text;
        const QPointF centre = key->mapToScene(QPointF(key->width() / 2, key->height() / 2));
        if (!Tap(view->mapToGlobal(centre.toPoint())))
            return std::nullopt;
        // The symbols' key changes the layout. Qt Virtual Keyboard 6.8 gives a tap that comes within a moment of
        // that (sooner than a person's next tap) the key beside the one under the pointer.
        if (key->property("key").toInt() == Qt::Key_Context1)
            Pump(500);
        return typed;
    }

    QString PageField()
    {
        std::optional<QString> value;
        window->Browser()->page()->runJavaScript(QStringLiteral("document.getElementById('t').value"),
                                                 [&](const QVariant &result) { value = result.toString(); });
        WaitFor([&] { return value.has_value(); }, 5000);
        return value.value_or(QStringLiteral("(no answer)"));
    }

    bool WaitForPageField(const QString &expected)
    {
        return WaitFor([&] { return PageField() == expected; }, 5000);
    }

    // Taps the page's text field where the page lays it out, once the page has loaded and drawn a frame.
    bool TapPageField()
    {
        std::optional<QPoint> centre;
        const auto ask = [&] {
            window->Browser()->page()->runJavaScript(
                QStringLiteral("document.readyState === 'complete' && (() => {"
                               " const r = document.getElementById('t').getBoundingClientRect();"
                               " return [r.left + r.width / 2, r.top + r.height / 2]; })()"),
                [&](const QVariant &result) {
                    const QVariantList xy = result.toList();
                    if (xy.size() == 2)
                        centre = QPoint(int(xy[0].toDouble()), int(xy[1].toDouble()));
                });
        };
        for (int attempt = 0; attempt < 50 && !centre; ++attempt) {
            ask();
            WaitFor([&] { return centre.has_value(); }, 200);
        }
        if (!centre)
            return false;
        Pump(200); // the loaded page's first frame on screen
        const qreal zoom = window->Browser()->zoomFactor();
        return Tap(window->Browser()->mapToGlobal(QPoint(int(centre->x() * zoom), int(centre->y() * zoom))));
    }
};

TEST_F(BuiltInKeyboardTest, TypesIntoThePageOverTheFullScreenKiosk)
{
    Open(true);
    window->activateWindow();
    ASSERT_TRUE(WaitFor([&] { return window->isActiveWindow(); }, 5000));
    ASSERT_NE(Keyboard(), nullptr) << "the kiosk layer attaches the keyboard for OnScreenKeyboard=1";
    Pump(300);
    EXPECT_EQ(ShownPanel(), nullptr) << "no field has the focus yet";

    bool shown = false;
    for (int tap = 0; tap < 3 && !shown; ++tap) {
        ASSERT_TRUE(TapPageField());
        shown = WaitFor([&] { return ShownPanel() != nullptr; }, 3000);
    }
    // In some runs weston's X11 back end passes no pointer input to any client at all (the field shows no focus
    // either, with or without the keyboard): nothing can be tapped then.
    if (!shown && OnWayland())
        GTEST_SKIP() << "weston's seat delivered none of three taps on the page's field";
    ASSERT_TRUE(shown) << "a tap on the page's field shows the keyboard";
    QWidget *keyboard = ShownPanel();
    EXPECT_EQ(keyboard->window(), window.get()) << "inside the kiosk's window";
    EXPECT_EQ(keyboard->geometry().bottom(), window->height() - 1);
    EXPECT_GT(keyboard->height(), window->height() / 4);
    EXPECT_LE(keyboard->height(), window->height() / 2);
    Pump(500); // its first frame
    EXPECT_GT(ShareOnScreen(*keyboard), 0.9) << "the screen shows the keyboard over the full-screen page";

    QString expected;
    const std::optional<QString> letter = TapKey(QStringLiteral("q"));
    ASSERT_TRUE(letter.has_value());
    expected += *letter;
    EXPECT_TRUE(WaitForPageField(expected)) << PageField().toStdString();
    ASSERT_TRUE(TapKey(QStringLiteral("&123")).has_value());
    const std::optional<QString> digit = TapKey(QStringLiteral("7"));
    ASSERT_TRUE(digit.has_value());
    expected += *digit;
    EXPECT_TRUE(WaitForPageField(expected)) << PageField().toStdString();

    EXPECT_NE(QApplication::focusWidget(), keyboard) << "the keyboard takes no focus";
    EXPECT_TRUE(window->isActiveWindow());
    ASSERT_TRUE(Input({"type", "--delay", "50", "Zx"}));
    EXPECT_TRUE(WaitForPageField(expected + QStringLiteral("Zx"))) << "the hardware keyboard types on after a tap";

    window->Browser()->page()->runJavaScript(QStringLiteral("document.getElementById('t').blur()"));
    EXPECT_TRUE(WaitFor([&] { return ShownPanel() == nullptr; }, 5000)) << "hidden when the field loses the focus";
}

TEST_F(BuiltInKeyboardTest, TypesIntoTheProgramsDialogOverTheKiosk)
{
    if (OnWayland())
        GTEST_SKIP() << "a Wayland client does not know where the compositor put its dialog, so no tap can aim";
    Open(true);
    window->activateWindow();
    ASSERT_TRUE(WaitFor([&] { return window->isActiveWindow(); }, 5000));
    QString typed;
    QString answer;
    bool answered = false;
    auto *poll = new QTimer(&pollers);
    QObject::connect(poll, &QTimer::timeout, [&, poll] {
        auto *dialog = qobject_cast<QInputDialog *>(QApplication::activeModalWidget());
        if (!dialog)
            return;
        poll->stop();
        // Inside the dialog's own event loop, as a person at the panel.
        auto *field = dialog->findChild<QLineEdit *>();
        // The keyboard follows the focus once it settles in the dialog's field; until then it may still be where
        // the focus was before.
        const bool inDialog = WaitFor([&] { return ShownPanel() && ShownPanel()->window() == dialog; }, 10000);
        if (QWidget *keyboard = ShownPanel()) {
            EXPECT_TRUE(inDialog) << "inside the dialog, which a modal dialog does not block";
            EXPECT_EQ(keyboard->window(), dialog);
            EXPECT_TRUE(dialog->screen()->availableGeometry().contains(dialog->frameGeometry()))
                << "the grown dialog stays on the screen: " << dialog->frameGeometry().width() << "x"
                << dialog->frameGeometry().height() << "+" << dialog->frameGeometry().x() << "+"
                << dialog->frameGeometry().y();
            Pump(500);
            EXPECT_GT(ShareOnScreen(*keyboard), 0.9) << "the screen shows the keyboard over the kiosk";
            for (const QString &caption : {QStringLiteral("w"), QStringLiteral("&123"), QStringLiteral("3")}) {
                const std::optional<QString> key = TapKey(caption);
                EXPECT_TRUE(key.has_value()) << caption.toStdString();
                if (key && caption != QLatin1String("&123"))
                    typed += *key;
            }
            EXPECT_TRUE(WaitFor([&] { return field->text() == typed; }, 5000)) << field->text().toStdString();
            EXPECT_TRUE(Input({"type", "--delay", "50", "k"}));
            EXPECT_TRUE(WaitFor([&] { return field->text() == typed + QStringLiteral("k"); }, 5000))
                << "the hardware keyboard types on: " << field->text().toStdString();
        }
        dialog->accept();
    });
    poll->start(50);
    QTimer::singleShot(0, window.get(), [&] {
        answer = QStringLiteral("");
        answered = AskText(answer, QStringLiteral("名称"), window.get());
    });
    ASSERT_TRUE(WaitFor([&] { return answered; }, 60000));
    EXPECT_EQ(answer, typed + QStringLiteral("k"));
    EXPECT_TRUE(WaitFor([&] { return ShownPanel() == nullptr; }, 5000)) << "gone with the dialog";
    ASSERT_NE(Keyboard()->Panel(), nullptr) << "kept for the next field";
    EXPECT_EQ(Keyboard()->Panel()->window(), window.get());
}

} // namespace
